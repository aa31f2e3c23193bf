// The frame's sums, pages, refusals and failures, and F6 from the browse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printout_support.h"
#include "printouts/layout_2002.h"
#include "printouts/layout_2003.h"
#include "printouts/layout_2016.h"
#include "printouts/layout_2021.h"
#include "printouts/layout_2022.h"
#include "printouts/print_register.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "register/totals.h"
#include "core/codepage.h"
#include "core/text.h"
#include "screen/keys.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/tables.h"

namespace printouts::testing {
namespace {

namespace fs = std::filesystem;
namespace key = screen::key;
using core::Decimal;

// The amount cells of a footer row: the texts between the separators after
// the label, as numbers ("" for an empty cell).
std::vector<std::string> cells_after_label(const std::string& line) {
  std::vector<std::string> cells;
  size_t pos = line.find("\u2502", 3);  // after the label
  while (pos != std::string::npos) {
    const size_t next = line.find("\u2502", pos + 3);
    if (next == std::string::npos) break;
    std::string cell = line.substr(pos + 3, next - pos - 3);
    std::string digits;
    for (char c : cell)
      if (c != ' ') digits += c;
    cells.push_back(digits);
    pos = next;
  }
  return cells;
}

Decimal num(const std::string& s) { return s.empty() ? Decimal() : *Decimal::parse(s); }

const std::string* row_of(const std::vector<std::string>& page, const std::string& label) {
  for (const std::string& l : page)
    if (l.find(label) != std::string::npos) return &l;
  return nullptr;
}

// Page sums, carry-over and sums from the start of the 2003 to 2015 layout
// (columns 5, 4, 3, 2, 1, their total, 0) against the period record the
// register books from the same entries.
TEST(Frame, PageSumsAddUpToThePeriodTotals) {
  PrintOffice o;
  o.s().suite.p_licz_wie = 30;  // five rows a page
  reg::PeriodTotals booked;
  auto book = [&](const std::string& status, const Columns& c) {
    reg::EntryAmounts a = deductions::testing::amounts(c);
    booked += reg::delta_add(reg::entry_kind(status), a);
  };
  int lp = 1;
  for (int i = 0; i < 12; ++i, ++lp) {
    const std::string a = std::to_string(100 + i * 37) + "." + std::to_string(10 + i);
    const std::string b = std::to_string(1000 + i * 411) + ".0" + std::to_string(i % 10);
    const Columns c = {{5, a.c_str()}, {3, b.c_str()}, {1, a.c_str()}, {0, b.c_str()}};
    o.add_entry(core::Date::from_ymd(2012, 6, 1 + i), lp, "", c, "FV");
    book("", c);
    if (i == 4 || i == 8) {  // entries that are printed and not summed
      const Columns z = {{1, "55.55"}};
      o.add_entry(core::Date::from_ymd(2012, 6, 20), ++lp, i == 4 ? "z" : "s", z, "");
      book(i == 4 ? "z" : "s", z);
    }
  }
  o.add_entry(core::Date::from_ymd(2012, 6, 30), lp, "o", {{5, "9.99"}}, "");
  book("o", {{5, "9.99"}});
  std::vector<std::string> texts;
  for (const Decimal& d : booked.przych) texts.push_back(std::string(core::alltrim(core::str(d, 20, 2))));
  Columns revenue;
  for (int k = 0; k < 10; ++k) revenue[k] = texts[size_t(k)].c_str();
  o.add_period(2012, 6, revenue);
  o.browse_period(2012, 6);
  const Printout p = o.print(DR_RYC2003, false);
  ASSERT_TRUE(p.result);
  // 15 entries fill exactly three pages: no fourth, no empty one.
  ASSERT_EQ(p.pages.size(), 3u);
  std::vector<Decimal> carried(7);
  for (const auto& page : p.pages) {
    const auto* sum = row_of(page, "Podsumowanie strony:");
    const auto* carry = row_of(page, "Przeniesienie z poprzedniej strony:");
    const auto* from_start = row_of(page, "Suma przychod\u00f3w od pocz\u0105tku");
    ASSERT_TRUE(sum && carry && from_start);
    const auto s = cells_after_label(*sum), c = cells_after_label(*carry), f = cells_after_label(*from_start);
    ASSERT_EQ(s.size(), 7u);
    for (size_t j = 0; j < 7; ++j) {
      EXPECT_EQ(num(c[j]), carried[j]) << j;
      EXPECT_EQ(num(s[j]) + num(c[j]), num(f[j])) << j;
      carried[j] = num(f[j]);
    }
    // The total column adds rate columns 5 to 1 in every row.
    EXPECT_EQ(num(f[5]), num(f[0]) + num(f[1]) + num(f[2]) + num(f[3]) + num(f[4]));
  }
  const reg::PeriodTotals record = o.period(2012, 6);
  const int columns[7] = {5, 4, 3, 2, 1, -1, 0};
  for (size_t j = 0; j < 7; ++j) {
    if (columns[j] >= 0) {
      EXPECT_EQ(carried[j], record.przych[size_t(columns[j])]) << columns[j];
    }
  }
}

TEST(Frame, TooFewLinesPerPageAreRefusedBeforeTheDeviceIsChosen) {
  struct Case {
    std::function<bool(reg::Session&)> print;
    int p_licz_wie;
  };
  for (const Case& c : {Case{DR_RYC2003, 25}, Case{DR_RYC2016, 24}, Case{DR_RYC2021, 25}, Case{DR_RYC2022, 20}}) {
    PrintOffice o;
    o.s().suite.p_licz_wie = c.p_licz_wie;
    o.s().suite.lib.column_order = {1, 0};
    o.add_entries(2012, 6, 1, 2, {1});
    o.browse_period(2012, 6);
    o.vt().add_keys({'N', key::kEnter});  // the remarks; the message
    EXPECT_FALSE(c.print(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing("Za ma"), nullptr);
    EXPECT_EQ(o.vt().first_showing("Wydruk na"), nullptr);  // no device chooser
  }
}

TEST(Frame, AMissingFieldStopsWithTheStructureMessage) {
  PrintOffice o;
  ASSERT_TRUE(xtarnvik::table_session(o.s().base()).tables().close_all());
  xveldra::TableDef def = *xveldra::find_table_def("ZAZIDOV");
  std::erase_if(def.fields, [](const xbase::FieldDef& f) { return f.name == "UWAGI"; });
  fs::remove(o.dir() / "ZAZIDOV.DBF");
  fs::remove(o.dir() / "ZAZIDOV.CDX");
  ASSERT_TRUE(xveldra::create_office_table(o.dir().string(), def, core::CodePage::kCp852).is_ok());
  o.open_set();
  o.browse_period(2012, 6);
  // Declining the remarks does not spare the check.
  for (auto print : {DR_RYC2003, DR_RYC2016, DR_RYC2021}) {
    o.vt().add_keys({'N', key::kEnter});
    EXPECT_FALSE(print(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing("B\x88\xa9" "dna struktura danych"), nullptr);
    EXPECT_EQ(o.vt().first_showing("Wydruk na"), nullptr);
  }
}

TEST(Frame, AFailedOutputIsToldAndTheQuarterScopeAndTablesArePutBack) {
  PrintOffice o;
  o.set_quarterly(true);
  o.s().suite.lib.column_order = {3, 1, 0};
  o.add_entries(2023, 4, 1, 3, {3, 0});
  o.add_entries(2023, 6, 4, 3, {1});
  o.add_period(2023, 6, {{3, "1.00"}});
  o.browse_period(2023, 5);
  auto& z = o.area("ZAZIDOV");
  auto& r = o.area("RYCZAL_S");
  // The browse stands on an entry of its own, the period table elsewhere.
  ASSERT_TRUE(z.skip(2).is_ok());
  const uint32_t z_rec = z.recno(), r_rec = r.recno();
  const xbase::Value top = z.scope_top(), bottom = z.scope_bottom();
  // The reports directory cannot be made: a file stands in its place.
  std::ofstream(o.dir() / "RAPORTY") << "x";
  o.vt().add_keys({'N', key::kDown, key::kEnter, key::kEnter});
  EXPECT_FALSE(DR_RYC2022(o.s()));
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing("Wydruk nie powi"), nullptr);
  EXPECT_EQ(z.scope_top(), top);
  EXPECT_EQ(z.scope_bottom(), bottom);
  EXPECT_EQ(z.recno(), z_rec);
  EXPECT_EQ(r.recno(), r_rec);
}

TEST(Frame, EveryPrintoutToAFileGetsANameOfItsOwn) {
  PrintOffice o;
  o.s().suite.lib.column_order = {1, 0};
  o.add_entries(2024, 3, 1, 2, {1});
  o.browse_period(2024, 3);
  const Printout first = o.print(DR_RYC2022, false);
  ASSERT_TRUE(first.result);
  EXPECT_EQ(fs::path(first.file).filename(), "zazidov_FIRMA_A_1_2024_03.txt");
  // The user is told the name.
  EXPECT_NE(o.vt().first_showing("zazidov_FIRMA_A_1_2024_03.txt"), nullptr);
  // print() empties the reports directory; keep the first file there.
  const std::string keep = first.text;
  fs::create_directories(o.dir() / "RAPORTY");
  std::ofstream(first.file, std::ios::binary) << keep;
  o.vt().add_keys({'N', key::kDown, key::kEnter, key::kEnter});
  EXPECT_TRUE(DR_RYC2022(o.s()));
  EXPECT_TRUE(fs::exists(o.dir() / "RAPORTY" / "zazidov_FIRMA_A_1_2024_03_2.txt"));
  std::ifstream in(first.file, std::ios::binary);
  std::string again((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(again, keep);
}

// In Windows-1250 some frame bytes are letters: the file still shows the
// frames, the rule inside a heading row included, and the letters.
TEST(Frame, FramesAndLettersInWindows1250) {
  for (auto print : {DRUK_ZAZIDOV, DR_RYC2003}) {
    PrintOffice o;
    o.s().suite.p_pol = core::CodePage::kWin1250;
    o.s().suite.tab_mies = xveldra::month_names(core::CodePage::kWin1250);
    o.add_entries(2002, 4, 1, 3, {3, 1});
    o.browse_period(2002, 4);
    const Printout p = o.print(print, true);
    ASSERT_TRUE(p.result);
    EXPECT_EQ(check_tables(p), "");
    EXPECT_NE(p.text.find("Og\u00f3\u0142em"), std::string::npos);
    EXPECT_NE(p.text.find("kwiecie\u0144"), std::string::npos);
  }
}

TEST(Frame, AnEmptyRangeChoosesTheDeviceAndPrintsNothing) {
  PrintOffice o;
  o.browse_period(2010, 1);
  o.vt().add_keys({'N', key::kEsc});
  EXPECT_TRUE(DR_RYC2003(o.s()));
  EXPECT_EQ(o.vt().keys_left(), 0u);
  const screen::CellBuffer* chooser = o.vt().first_showing("Wydruk na");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->row_text(screen::kRows - 1).find(core::polish(xtarnvik::kChooserKeys, core::CodePage::kCp852)), 0u);
}

// F6 in the register browse prints the year's layout and leaves the same
// entry current, for a year of each layout.
TEST(Frame, F6FromTheBrowseLeavesTheSameEntryCurrent) {
  struct Case {
    int year;
    const char* heading;  // a heading of the year's layout only
  };
  for (const Case& c : {Case{2001, nullptr}, Case{2014, "(5+6+7+8+9)"}, Case{2016, "(5+6+7+8+9+10)"},
                        Case{2018, "(5+6+7+8+9+10)"}, Case{2020, "(5+6+7+8+9+10)"}, Case{2021, "ewidencjonowanych"},
                        Case{2023, nullptr}}) {
    const int year = c.year;
    SCOPED_TRACE(year);
    PrintOffice o;
    install_print_hook(o.s());
    o.s().suite.lib.column_order = {1, 2, 0};
    o.add_entries(year, 9, 1, 6, {1, 2});
    o.browse_period(year, 9);
    auto& z = o.area("ZAZIDOV");
    ASSERT_TRUE(z.skip(3).is_ok());
    const uint32_t before = z.recno();
    o.vt().add_keys({'N', key::kDown, key::kEnter, key::kEnter});
    o.s().base().screen().stuff(key::kF6);
    o.s().base().screen().inkey(false);
    EXPECT_EQ(reg::F_ZAZIDOV(o.s(), 4), 1);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_EQ(z.recno(), before);
    const fs::path file = o.dir() / "RAPORTY" / ("zazidov_FIRMA_A_1_" + std::to_string(year) + "_09.txt");
    ASSERT_TRUE(fs::exists(file));
    if (c.heading != nullptr) {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find(c.heading), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace printouts::testing
