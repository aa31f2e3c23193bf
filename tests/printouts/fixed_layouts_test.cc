// The layouts of 2016 to 2020 and of 2021 on every page kind: the sums of
// every page against the totals the register books, and the cells of the
// entries that are printed but not summed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "printout_support.h"
#include "printouts/layout_2016.h"
#include "printouts/layout_2021.h"
#include "register/totals.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace printouts::testing {
namespace {

using core::Decimal;

struct FixedCase {
  const char* name;
  std::function<bool(reg::Session&)> print;
  int year;
  std::map<int, int> rate_of;  // printed column number -> rate column
  int total;                   // the total column's number
};

const std::vector<FixedCase>& layouts() {
  static const std::vector<FixedCase> cases = {
      {"2016", DR_RYC2016, 2019, {{5, 5}, {6, 4}, {7, 3}, {8, 2}, {9, 1}, {10, 6}, {12, 0}}, 11},
      {"2021", DR_RYC2021, 2021, {{5, 7}, {6, 6}, {7, 5}, {8, 4}, {9, 3}, {10, 2}, {11, 1}}, 12},
  };
  return cases;
}

Decimal num(const std::string& s) { return s.empty() ? Decimal() : *Decimal::parse(s); }

// The footer of a page: per printed column number, the page sum, the
// carry-over and the sum from the start.
struct Footer {
  std::map<int, Decimal> sum, carry, from;
};

// The footers of the printout's pages; the parts of a two-part page are
// joined into one (every column from 5 on stands in one part only).
std::vector<Footer> footers(const Printout& p) {
  std::vector<Footer> out;
  for (const auto& page : p.pages) {
    std::vector<int> numbers;
    Footer part;
    for (const std::string& line : page) {
      const std::vector<std::string> c = table_cells(line);
      if (c.empty()) continue;
      if (c[0] == "(1)") {
        numbers.clear();
        for (const std::string& n : c) numbers.push_back(std::stoi(n.substr(1)));
        continue;
      }
      std::map<int, Decimal>* row = nullptr;
      if (line.find("Podsumowanie strony:") != std::string::npos) row = &part.sum;
      if (line.find("Przeniesienie z poprzedniej strony:") != std::string::npos) row = &part.carry;
      if (line.find("Suma przychod\u00f3w od pocz\u0105tku") != std::string::npos) row = &part.from;
      if (row == nullptr) continue;
      EXPECT_EQ(c.size() + 3, numbers.size()) << line;  // the label stands for columns 1 to 4
      for (size_t j = 1; j < c.size() && j + 3 < numbers.size(); ++j) {
        if (numbers[j + 3] == 13) EXPECT_EQ(c[j], "");  // the remarks column
        else (*row)[numbers[j + 3]] = num(c[j]);
      }
    }
    if (part.sum.empty()) continue;
    bool continues = !out.empty();
    for (const auto& [n, v] : part.sum) continues = continues && out.back().sum.count(n) == 0;
    if (!continues) out.emplace_back();
    for (const auto& [n, v] : part.sum) out.back().sum[n] = v;
    for (const auto& [n, v] : part.carry) out.back().carry[n] = v;
    for (const auto& [n, v] : part.from) out.back().from[n] = v;
  }
  return out;
}

TEST(FixedLayouts, PageSumsAddUpToThePeriodTotals) {
  for (const FixedCase& l : layouts()) {
    for (const bool narrow : {false, true}) {
      for (const bool remarks : {false, true}) {
        SCOPED_TRACE(std::string(l.name) + (narrow ? " narrow" : " wide") + (remarks ? " remarks" : ""));
        PrintOffice o;
        const bool quarterly = narrow != remarks;
        o.set_quarterly(quarterly);
        o.s().suite.p_10_cali = narrow;
        o.s().suite.p_licz_wie = 30;  // five rows a page
        reg::PeriodTotals booked;
        int lp = 1;
        auto add = [&](int month, const std::string& status, const Columns& c) {
          o.add_entry(core::Date::from_ymd(l.year, month, 1 + lp % 28), lp, status, c, "FV " + std::to_string(lp));
          booked += reg::delta_add(reg::entry_kind(status), deductions::testing::amounts(c));
          ++lp;
        };
        const int first = quarterly ? 4 : 5;
        for (int i = 0; i < 14; ++i) {
          std::vector<std::string> texts;
          for (int k = 0; k < 8; ++k) texts.push_back(std::to_string(100 + i * 37 + k * 1009) + "." + std::to_string(10 + (i * 7 + k) % 90));
          Columns c;
          for (int k = 0; k < 8; ++k) c[k] = texts[size_t(k)].c_str();
          add(quarterly ? first + i % 3 : first, "", c);
          // Entries printed and not summed.
          if (i == 3) add(first, "z", {{1, "150.00"}});
          if (i == 6) add(first, "s", {{1, "321.00"}});
          if (i == 9) add(first, "o", {{5, "9.99"}, {1, "7.50"}, {0, "1.25"}});
          if (i == 11) add(first, "p", {{3, "11.00"}, {2, "4.00"}});
        }
        o.browse_period(l.year, first);
        const Printout p = o.print(l.print, remarks);
        ASSERT_TRUE(p.result);
        EXPECT_EQ(check_tables(p), "");

        const std::vector<Footer> pages = footers(p);
        ASSERT_EQ(pages.size(), 4u);  // 18 entries, five a page
        std::map<int, Decimal> carried;
        for (const Footer& f : pages) {
          ASSERT_EQ(f.sum.size(), 8u);  // columns 5 to 12
          for (const auto& [n, sum] : f.sum) {
            EXPECT_EQ(f.carry.at(n), carried[n]) << n;
            EXPECT_EQ(f.from.at(n), f.carry.at(n) + sum) << n;
            carried[n] = f.from.at(n);
          }
          for (const auto* row : {&f.sum, &f.carry, &f.from}) {
            Decimal rates;
            for (const auto& [n, k] : l.rate_of)
              if (k != 0) rates += row->at(n);
            EXPECT_EQ(row->at(l.total), rates);
          }
        }
        Decimal total;
        for (const auto& [n, k] : l.rate_of) {
          EXPECT_EQ(carried[n], booked.przych[size_t(k)]) << "rate column " << k;
          if (k != 0) total += booked.przych[size_t(k)];
        }
        EXPECT_EQ(carried[l.total], total);
      }
    }
  }
}

// A deduction from tax or a tax after deductions shows 0 in the column of
// rate column 1 and its amount in the total; an upper-case kind is not
// such an entry. 2021 prints rate column 0 nowhere.
TEST(FixedLayouts, CellsOfEntriesThatAreNotSummed) {
  for (const FixedCase& l : layouts()) {
    for (const bool narrow : {false, true}) {
      SCOPED_TRACE(std::string(l.name) + (narrow ? " narrow" : " wide"));
      PrintOffice o;
      o.s().suite.p_10_cali = narrow;
      o.add_entry(core::Date::from_ymd(l.year, 3, 2), 1, "z", {{1, "150.00"}}, "DOC-z");
      o.add_entry(core::Date::from_ymd(l.year, 3, 3), 2, "s", {{1, "120.00"}}, "DOC-s");
      o.add_entry(core::Date::from_ymd(l.year, 3, 4), 3, "Z", {{1, "130.00"}}, "DOC-Z");
      o.add_entry(core::Date::from_ymd(l.year, 3, 5), 4, "", {{0, "987.65"}, {2, "10.00"}}, "DOC-r");
      o.browse_period(l.year, 3);
      const Printout p = o.print(l.print, false);
      ASSERT_TRUE(p.result);
      std::map<std::string, std::map<int, std::string>> rows;  // document -> column -> cell
      for (const auto& page : p.pages) {
        std::vector<std::string> numbers;
        for (const std::string& line : page) {
          const std::vector<std::string> c = table_cells(line);
          if (!c.empty() && c[0] == "(1)") numbers = c;
          if (c.size() < 4 || c[3].rfind("DOC-", 0) != 0) continue;
          ASSERT_EQ(c.size(), numbers.size());
          for (size_t j = 4; j < c.size(); ++j) rows[c[3]][std::stoi(numbers[j].substr(1))] = c[j];
        }
      }
      int rate1 = 0, rate0 = 0;  // the columns of rate columns 1 and 0
      for (const auto& [n, k] : l.rate_of) {
        if (k == 1) rate1 = n;
        if (k == 0) rate0 = n;
      }
      EXPECT_EQ(num(rows["DOC-z"][rate1]), Decimal());
      EXPECT_EQ(num(rows["DOC-z"][l.total]), num("150.00"));
      EXPECT_EQ(num(rows["DOC-s"][rate1]), Decimal());
      EXPECT_EQ(num(rows["DOC-s"][l.total]), num("120.00"));
      EXPECT_EQ(num(rows["DOC-Z"][rate1]), num("130.00"));
      EXPECT_EQ(num(rows["DOC-Z"][l.total]), num("130.00"));
      EXPECT_EQ(num(rows["DOC-r"][l.total]), num("10.00"));
      EXPECT_EQ(p.text.find("987.65") != std::string::npos, rate0 != 0);
      if (rate0 != 0) {
        EXPECT_EQ(num(rows["DOC-r"][rate0]), num("987.65"));
      }
    }
  }
}

// Rate fields of unequal lengths: every cell, span and rule follows the
// length of its own column, on every page kind.
TEST(FixedLayouts, RateFieldsOfUnequalLengths) {
  for (const FixedCase& l : layouts()) {
    for (const bool narrow : {false, true}) {
      for (const bool remarks : {false, true}) {
        SCOPED_TRACE(std::string(l.name) + (narrow ? " narrow" : " wide") + (remarks ? " remarks" : ""));
        PrintOffice o;
        ASSERT_TRUE(xtarnvik::table_session(o.s().base()).tables().close_all());
        xveldra::TableDef def = *xveldra::find_table_def("ZAZIDOV");
        const std::map<std::string, int> lengths = {{"PRZYCH_7", 15}, {"PRZYCH_6", 9},  {"PRZYCH_2", 13},
                                                    {"PRZYCH_1", 11}, {"PRZYCH_0", 14}, {"PRZYCH_5", 10}};
        for (xbase::FieldDef& f : def.fields)
          if (lengths.count(f.name)) f.length = lengths.at(f.name);
        std::filesystem::remove(o.dir() / "ZAZIDOV.DBF");
        std::filesystem::remove(o.dir() / "ZAZIDOV.CDX");
        ASSERT_TRUE(xveldra::create_office_table(o.dir().string(), def, core::CodePage::kCp852).is_ok());
        o.open_set();
        o.s().suite.p_10_cali = narrow;
        o.add_entries(l.year, 6, 1, 3, {7, 6, 5, 2, 1, 0});
        o.browse_period(l.year, 6);
        const Printout p = o.print(l.print, remarks);
        ASSERT_TRUE(p.result);
        ASSERT_FALSE(p.pages.empty());
        EXPECT_EQ(check_tables(p), "");
        // The total column is as wide as PRZYCH_1: its number's cell.
        bool seen = false;
        for (const auto& page : p.pages)
          for (const std::string& line : page)
            if (const size_t at = line.find("(" + std::to_string(l.total) + ")"); at != std::string::npos) {
              const size_t left = line.rfind("\u2502", at), right = line.find("\u2502", at);
              EXPECT_EQ(right - left - 3, size_t(11 + 2));
              seen = true;
            }
        EXPECT_TRUE(seen);
      }
    }
  }
}

}  // namespace
}  // namespace printouts::testing
