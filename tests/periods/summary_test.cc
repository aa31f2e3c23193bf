// The monthly summary: its figures, its lines and its run.
#include "periods/summary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "../support/fault_env.h"
#include "../support/pass_through_env.h"
#include "../support/second_process.h"
#include "core/codepage.h"
#include "periods/summary_layout.h"
#include "periods_support.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xbase/io/file_lock.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/read_holds.h"
#include "xtarnvik/table_services.h"
#include "xveldra/rates.h"
#include "xveldra/suite_context.h"

namespace periods::testing {
namespace {

namespace key = screen::key;
using core::Decimal;

std::array<Decimal, 10> rates_percent(std::initializer_list<std::pair<int, const char*>> r) {
  std::array<Decimal, 10> out{};
  for (const auto& [k, v] : r) out[size_t(k)] = dec(v);
  return out;
}

// TMPDIR set for the scope.
class TmpDir {
 public:
  explicit TmpDir(const std::string& dir) {
    if (const char* v = ::getenv("TMPDIR")) saved_ = v;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDir() {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

Decimal sum_after(const std::vector<OwnerTax>& owners) {
  Decimal sum;
  for (const OwnerTax& o : owners) sum += o.po_odliczeniach;
  return sum;
}

TEST(SummaryTax, CoOwnersTaxesAddUpToTheEnterprisesWithoutLosingAGrosz) {
  struct Case {
    const char* name;
    std::vector<Share> shares;
    const char* revenue;  // column 1, at 17 %
    const char* other_from_tax;
    std::vector<const char*> taxes;  // each co-owner's tax after deductions
  };
  const Case cases[] = {
      // 33.333... at 17 % is 5.666... each: 5.67 twice and the remaining 5.66.
      {"thirds", {{1, 3}, {1, 3}, {1, 3}}, "100.00", "0", {"5.67", "5.67", "5.66"}},
      {"halves", {{1, 2}, {1, 2}}, "100.01", "0.02", {"8.49", "8.49"}},
      // 17.00 - 0.03: each half 8.5 - 0.015 = 8.485 -> 8.49; the last 16.97 - 8.49.
      {"halves, odd grosz", {{1, 2}, {1, 2}}, "100.00", "0.03", {"8.49", "8.48"}},
      // Shares not adding up to one: each computed alone, nothing taken over.
      {"a third alone", {{1, 3}}, "100.00", "0", {"5.67"}},
      {"zero share", {{0, 1}, {1, 1}}, "100.00", "0", {"0.00", "17.00"}},
  };
  for (const Case& c : cases) {
    MonthTotals t(c.shares.size());
    t.przych[1] = dec(c.revenue);
    t.pod_odl = dec(c.other_from_tax);
    const auto owners = owner_taxes(t, c.shares, rates_percent({{1, "17.00"}}), 8);
    ASSERT_EQ(owners.size(), c.taxes.size()) << c.name;
    for (size_t i = 0; i < owners.size(); ++i)
      EXPECT_EQ(owners[i].po_odliczeniach, dec(c.taxes[i])) << c.name << " owner " << i;
    // Whole shares add up to the tax of the enterprise as one taxpayer.
    if (c.shares.size() > 1) {
      const auto one = owner_taxes(t, {{1, 1}}, rates_percent({{1, "17.00"}}), 8);
      EXPECT_EQ(sum_after(owners), one[0].po_odliczeniach) << c.name;
    }
  }
}

TEST(SummaryTax, EachKindAndOwnerSlotFeedsItsTotal) {
  const std::vector<std::string> ids = {"000001", "000002"};
  MonthTotals t(ids.size());
  const auto a = deductions::testing::amounts({{0, "1.00"}, {1, "10.00"}, {7, "7.00"}, {8, "8.00"}, {9, "9.00"}});
  add_entry(t, reg::EntryKind::kRevenue, false, 0, a);
  add_entry(t, reg::EntryKind::kDeductionFromRevenue, false, 0, a);
  add_entry(t, reg::EntryKind::kDeductionFromRevenue, true, owner_slot(ids, "000002"), a);
  add_entry(t, reg::EntryKind::kDeductionFromRevenue, true, owner_slot(ids, "000009"), a);  // unknown
  add_entry(t, reg::EntryKind::kDeductionFromTax, true, owner_slot(ids, "000001"), a);
  add_entry(t, reg::EntryKind::kDeductionFromTax, false, 0, a);
  add_entry(t, reg::EntryKind::kTaxDue, false, 0, a);
  add_entry(t, reg::EntryKind::kTaxDue, false, 0, deductions::testing::amounts({{1, "2.00"}}));
  add_entry(t, reg::EntryKind::kTaxAfterDeductions, false, 0, a);
  add_entry(t, reg::EntryKind::kTaxAfterDeductions, false, 0, a);
  add_entry(t, reg::EntryKind::kStockTaking, false, 0, a);
  EXPECT_EQ(t.przych[1], dec("10.00"));
  EXPECT_EQ(t.przych[7], dec("7.00"));
  EXPECT_EQ(t.odlicz[0], dec("1.00"));
  EXPECT_EQ(t.odlzus[0][1], dec("0"));
  EXPECT_EQ(t.odlzus[1][1], dec("10.00"));
  EXPECT_EQ(t.pod_odl_z[0], dec("10.00"));
  EXPECT_EQ(t.pod_odl, dec("10.00"));
  EXPECT_EQ(t.podatek, dec("2.00"));  // the last tax-due entry
  EXPECT_EQ(t.pod_po_o, dec("20.00"));
  EXPECT_EQ(SUM_KOL(t.pod_odl_z), dec("10.00"));
}

class Summary : public ::testing::Test {
 protected:
  void SetUp() override {
    o.open_set();
    auto& s = o.s().suite;
    s.tab_mies = xveldra::month_names(core::CodePage::kCp852);
    s.p_nazwa_p = "FIRMA A";
    s.p_nazwa_z = "Sklep";
    for (int y : {2015, 2020, 2021, 2022}) {
      xveldra::YearRates r{};
      for (int k = 0; k < 10; ++k) r[size_t(k)] = Decimal::from_int(k + 1);
      s.lib.rates[y] = r;
    }
    s.lib.rates_loaded = true;
  }
  void owner(int year, const std::string& id, const char* nazwisko, int m, int n, int d) {
    o.add_person(id, nazwisko, "Jan");
    o.add_owner(year, id);
    auto& w = o.area("WLASNOSC");
    ASSERT_TRUE(w.rlock());
    ASSERT_TRUE(w.set_decimal("LICZ_" + std::to_string(m), Decimal::from_int(n)));
    ASSERT_TRUE(w.set_decimal("MIAN_" + std::to_string(m), Decimal::from_int(d)));
    ASSERT_TRUE(w.unlock_all());
  }
  void zus_entry(int m, int y, const char* kind, const std::string& owner, const Columns& c) {
    o.add_entry(day(2, m, y), 9, kind, c);
    auto& z = o.area("ZAZIDOV");
    ASSERT_TRUE(z.rlock());
    ASSERT_TRUE(z.set_logical("ZUS_WLAS", true));
    ASSERT_TRUE(z.set_char("WLASCICIEL", owner));
    ASSERT_TRUE(z.unlock_all());
  }
  std::vector<std::string> lines(int m, int y) {
    EXPECT_TRUE(xveldra::CZYTAJ_RYCZ(o.s().suite, y));
    auto ls = summary_lines(o.s(), m, y);
    EXPECT_TRUE(ls.has_value());
    return ls.value_or(std::vector<std::string>{});
  }
  static const std::string* row(const std::vector<std::string>& ls, const std::string& label,
                                size_t nth = 0) {
    for (const auto& l : ls)
      if (l.find(label) != std::string::npos && nth-- == 0) return &l;
    return nullptr;
  }
  Office o;
};

TEST_F(Summary, LayoutsByYearWithTheirWidthsAndColumns) {
  struct Case {
    int year;
    size_t width;
    const char* rates;  // heading 3 begins with these columns' rates
    bool graf;
    const char* total;  // revenue of the columns the year has
    bool columns_8_9;   // columns 8 and 9 shown
  };
  const Case cases[] = {{2020, 137, " 6.0 %", true, "       70.00", false},
                        {2021, 150, " 8.0 %", false, "      140.00", false},
                        {2022, 176, "10.0 %", true, "      157.00", true}};
  for (const Case& c : cases) {
    o.s().suite.p_graf = c.graf;
    o.add_entry(day(3, 5, c.year), 1, " ", {{1, "10.00"}, {6, "60.00"}, {7, "70.00"}, {8, "8.00"}, {9, "9.00"}});
    const auto ls = lines(5, c.year);
    ASSERT_GT(ls.size(), 22u) << c.year;
    for (size_t i = 8; i < 8 + 19; ++i) EXPECT_EQ(ls[i].size(), c.width) << c.year << " line " << i;
    EXPECT_EQ(ls[8][0], c.graf ? '\xDA' : '/') << c.year;
    EXPECT_EQ(ls[11].substr(33, 12), "   " + std::string(c.rates) + "   ") << c.year;
    const std::string* revenue = row(ls, core::polish("PRZYCHO`D ", core::CodePage::kCp852));
    ASSERT_NE(revenue, nullptr);
    EXPECT_NE(revenue->find(c.total), std::string::npos) << c.year << ": " << *revenue;
    EXPECT_EQ(revenue->find("        8.00"), c.columns_8_9 ? 33 + 13 : std::string::npos) << c.year;
    EXPECT_EQ(revenue->find("        9.00"), c.columns_8_9 ? 33 : std::string::npos) << c.year;
    EXPECT_EQ(row(ls, "Podatnik: "), nullptr);  // no co-owner
  }
}

// From 2022 the tax due and the co-owners' taxes take columns 8 and 9 too.
TEST_F(Summary, From2022EveryRateColumnCountsInTheTaxes) {
  owner(2022, "000001", "Kowalski", 5, 1, 1);
  o.add_entry(day(3, 5, 2022), 1, " ", {{1, "100.00"}, {8, "100.00"}, {9, "200.00"}});
  o.add_entry(day(31, 5, 2022), 2, "p", {{1, "2.00"}, {8, "9.00"}, {9, "20.00"}});
  o.add_entry(day(31, 5, 2022), 3, "s", {{1, "31.00"}});
  const auto ls = lines(5, 2022);
  // The enterprise's tax due: all ten columns of the tax-due entry.
  EXPECT_NE(row(ls, "PODATEK ")->find("       31.00"), std::string::npos) << *row(ls, "PODATEK ");
  // The co-owner: 100.00 at 2 %, 100.00 at 9 %, 200.00 at 10 %.
  const std::string* owner_tax = row(ls, "PODATEK ", 2);
  ASSERT_NE(owner_tax, nullptr);
  EXPECT_NE(owner_tax->find("       31.00"), std::string::npos) << *owner_tax;
  EXPECT_NE(row(ls, "PODATEK PO ODLICZENIACH", 1)->find("       31.00"), std::string::npos);
}

TEST_F(Summary, CoOwnersTablesWithAZeroDenominatorAndAnUnknownOwner) {
  owner(2022, "000001", "Kowalski", 5, 1, 2);
  owner(2022, "000002", "Nowak", 5, 1, 0);  // zero denominator
  owner(2023, "000003", "Later", 5, 1, 1);  // next year's co-owner
  o.add_entry(day(3, 5, 2022), 1, " ", {{3, "100.01"}});
  zus_entry(5, 2022, "o", "000002", {{3, "20.00"}});
  zus_entry(5, 2022, "o", "000009", {{3, "30.00"}});  // not a co-owner: counted nowhere
  zus_entry(5, 2022, "z", "000002", {{1, "5.00"}});
  o.vt().add_key(key::kEnter);  // the zero denominator's message
  const auto ls = lines(5, 2022);
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing(core::polish("Niepoprawnie okres`lona", core::CodePage::kCp852)), nullptr);
  ASSERT_NE(row(ls, "Podatnik: Kowalski Jan"), nullptr);
  ASSERT_NE(row(ls, "Podatnik: Nowak Jan"), nullptr);
  EXPECT_EQ(row(ls, "Podatnik: Later"), nullptr);
  // Enterprise: ZUS from revenue holds only the co-owner's 20.00.
  EXPECT_NE(row(ls, "ODLICZENIA OD DOCHODU - ZUS")->find("       20.00"), std::string::npos);
  // Kowalski: half of 100.01 at 4 % (column 3's rate): 50.005 -> 2.0002 -> 2.00.
  EXPECT_NE(row(ls, "PODATEK PO ODLICZENIACH", 1)->find("        2.00"), std::string::npos);
  // Nowak: 0 over 1 of the revenue, his own 20.00 and 5.00: -0.80 - 5.00.
  EXPECT_NE(row(ls, "PODATEK PO ODLICZENIACH", 2)->find("       -5.80"), std::string::npos);
}

// The frame is drawn with code page 852 box characters, some of which are
// letters in Windows-1250 and in the standard without Polish letters: the
// screen shows the frame as a frame and the file holds box characters,
// while the letters around them stay letters ("Ogółem", the plant's name).
TEST_F(Summary, TheFrameIsAFrameOnTheScreenAndInTheFileInEveryStandard) {
  o.add_entry(day(3, 5, 2020), 1, " ", {{1, "10.00"}});
  const std::string rule = "\u250c" + [] {
    std::string r;
    for (int i = 0; i < 31; ++i) r += "\u2500";
    return r;
  }() + "\u252c";
  for (const core::CodePage cp : {core::CodePage::kWin1250, core::CodePage::kNone}) {
    SCOPED_TRACE(int(cp));
    o.s().base().set_code_page(cp);
    o.s().suite.p_pol = cp;
    o.s().suite.p_graf = true;
    o.s().suite.tab_mies = xveldra::month_names(cp);
    o.s().suite.p_nazwa_z = core::polish("Zakl`ad l`o`dzki", cp);
    const bool letters = cp == core::CodePage::kWin1250;

    std::string file;
    for (const std::string& l : summary_file_text(lines(5, 2020), cp)) file += l + "\n";
    EXPECT_NE(file.find("\n" + rule), std::string::npos) << file;
    EXPECT_NE(file.find(letters ? "\u2502   Og\u00f3\u0142em   \u2502" : "\u2502   Ogolem   \u2502"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find(letters ? "Zak\u0142ad \u0142\u00f3dzki" : "Zaklad lodzki"), std::string::npos);
    // The misreadings of the frame's bytes in these standards.
    for (const char* wrong : {"\u00da", "\u00c4", "\u00c2", "\u0102", "\u00b3", "\u00c3"}) {
      EXPECT_EQ(file.find(wrong), std::string::npos) << wrong;
    }

    xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(5, 2020));
    const size_t from = o.vt().at_wait().size();
    // The month, then 50 columns to the right (to "Ogółem"), then leave.
    o.vt().add_keys({key::kEnter, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight,
                     key::kEsc});
    EXPECT_TRUE(PODS_EWID(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    ASSERT_EQ(o.vt().at_wait().size(), from + 7);
    // The viewer's rows: the report's lines from row 1, column 1; frames
    // as their stand-ins, letters as their bytes.
    const screen::CellBuffer& first = o.vt().at_wait()[from + 1];
    EXPECT_EQ(first.row_text(1 + 8).substr(1, 34), "+" + std::string(31, '-') + "+-");
    EXPECT_EQ(first.row_text(1 + 9).substr(1, 33), "|" + std::string(31, ' ') + "|");
    EXPECT_NE(first.row_text(1 + 1).find(core::polish("Zakl`ad l`o`dzki", cp)), std::string::npos);
    const std::string heading = o.vt().at_wait().back().row_text(1 + 9);
    EXPECT_NE(heading.find(core::polish("|   Ogo`l`em   |", cp)), std::string::npos) << heading;
  }
}

TEST_F(Summary, ARunBefore2016SaysSoAndARunShowsTheReportAndErasesIt) {
  xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(12, 2015));
  o.vt().add_keys({key::kEnter, key::kEnter});
  EXPECT_FALSE(PODS_EWID(o.s()));
  EXPECT_NE(o.vt().first_showing("Wydruk mo"), nullptr);

  // The report goes to a directory of the run's own under TMPDIR, which
  // holds nothing once the viewer is closed.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("periods_tmp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  TmpDir scoped(tmp.string());
  xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(5, 2020));
  o.vt().add_keys({key::kEnter, key::kEsc});
  EXPECT_TRUE(PODS_EWID(o.s()));
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing("PODSUMOWANIE EWIDENCJI"), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  std::filesystem::remove_all(tmp);
}

// Reads of the office's files as they are, but for the register's index:
// once the summary has summed some entries, the other station is asked to
// book inside the hold under way, and the next hold of the index is taken
// only once the station says it has booked.
class NextHoldAfterTheBooking : public testing_support::PassThroughEnv {
 public:
  NextHoldAfterTheBooking(testing_support::Link& station, std::function<bool()> summing)
      : station_(station), summing_(std::move(summing)) {}
  int lock(int fd, int cmd, struct flock* fl) override {
    if (names(fd, "ZAZIDOV.CDX") && fl->l_start == off_t(xbase::lock_offsets::kIndex)) {
      if (fl->l_type == F_UNLCK) {
        held_ = false;
      } else if ((cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) && fl->l_type == F_RDLCK) {
        // The other station books while no hold stands in its way (before
        // the next hold's first try).
        if (asked_ && !booked_) booked_ = station_.await();
        held_ = true;
      }
    }
    return posix().lock(fd, cmd, fl);
  }
  ssize_t pread(int fd, void* buf, size_t n, off_t offset) override {
    if (held_ && !asked_ && summing_() && names(fd, "ZAZIDOV.DBF")) asked_ = station_.signal();
    return posix().pread(fd, buf, n, offset);
  }
  bool asked() const { return asked_; }
  bool booked() const { return booked_; }

 private:
  static bool names(int fd, std::string_view file) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n >= ssize_t(file.size()) &&
           core::ascii_iequal(std::string_view(buf + n - file.size(), file.size()), file);
  }
  testing_support::Link& station_;
  std::function<bool()> summing_;
  bool held_ = false;
  bool asked_ = false;
  bool booked_ = false;
};

// Another station books an entry of the next month while the summary
// reads this month's: the booking waits for the hold under way, not for
// the whole summary, and the summary's sums are this month's.
TEST_F(Summary, AnotherStationBooksWhileTheMonthIsSummed) {
  const int entries = xtarnvik::kRecordsPerHold + 100;
  for (int i = 1; i <= entries; ++i) o.add_entry(day(1 + i % 28, 5, 2020), i, " ", {{1, "1.00"}});
  o.add_period(2020, 6, {});
  ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(o.s().suite, 2020));
  const std::filesystem::path dir = o.dir();
  testing_support::SecondProcess station([&](testing_support::Link& parent) {
    Office st(dir);
    st.open_set();
    st.browse(2020, 6);
    auto& z = st.area("ZAZIDOV");
    if (!parent.signal('r') || !parent.await()) return 2;
    if (!xtarnvik::_APPE_BLAN(st.s().base(), z)) return 3;
    if (!z.set_char("PRZEDS", st.s().suite.p_przds) || !z.set_char("ZAKLAD", "1") ||
        !z.set_date("DATA_WPISU", day(10, 6, 2020)) || !z.set_date("DATA_PRZCH", day(10, 6, 2020)) ||
        !z.set_decimal("PRZYCH_1", dec("7.00")))
      return 4;
    if (reg::save_new_entry(st.s(), z, reg::kColumns) != reg::Booked::kDone || !z.unlock_all()) return 5;
    return parent.signal('b') ? 0 : 6;
  });
  ASSERT_TRUE(station.started());
  ASSERT_TRUE(station.await());  // the other station has the register open
  std::optional<std::vector<std::string>> ls;
  bool booked = false;
  {
    // Summing has begun once the progress bar shows more than nothing
    // (" N%", N not 0).
    const auto summing = [&] {
      const screen::CellBuffer& cells = o.s().base().screen().cells();
      for (int r = 0; r < screen::kRows; ++r) {
        const std::string row = cells.row_text(r);
        for (size_t pct = row.find('%'); pct != std::string::npos; pct = row.find('%', pct + 1)) {
          size_t first = pct;
          while (first > 0 && row[first - 1] >= '0' && row[first - 1] <= '9') --first;
          if (first < pct && first > 0 && row[first - 1] == ' ' && row[first] != '0') return true;
        }
      }
      return false;
    };
    NextHoldAfterTheBooking env(station, summing);
    xbase::ScopedEnv use(env);
    ls = summary_lines(o.s(), 5, 2020);
    EXPECT_TRUE(env.asked());
    booked = env.booked();
  }
  EXPECT_TRUE(booked) << "the booking waited for the whole summary";
  EXPECT_EQ(station.wait(), 0);
  ASSERT_TRUE(ls.has_value());
  const std::string* revenue = row(*ls, std::to_string(entries) + ".00");
  EXPECT_NE(revenue, nullptr) << "the month's revenue is its " << entries << " entries";
  EXPECT_EQ(o.entry_count(), entries + 1);
}

// Sums of part of a month, or the taxes of part of the co-owners, would
// pass for the whole: a register or an owner table that cannot be read is
// told, once, and gives no report.
TEST_F(Summary, ATableThatCannotBeReadIsToldOnceAndGivesNoReport) {
  struct Case {
    const char* file;
    const char* told;
  };
  owner(2020, "000001", "Kowalski", 5, 1, 1);
  for (int d = 1; d <= 3; ++d) o.add_entry(day(d, 5, 2020), d, " ", {{1, "10.00"}});
  ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(o.s().suite, 2020));
  for (const Case& c : {Case{"ZAZIDOV.DBF", "odczytu bazy ZAZIDOV"},
                        Case{"WLASNOSC.DBF", "odczytu bazy WLASNOSC"},
                        Case{"PODATNIK.DBF", "odczytu bazy PODATNIK"}}) {
    SCOPED_TRACE(c.file);
    const size_t from = o.vt().at_wait().size();
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRead, c.file, 1, EIO, /*sticky=*/true);
    // One message: a second would wait for a key the script does not have.
    o.vt().add_key(key::kEnter);
    EXPECT_EQ(summary_lines(o.s(), 5, 2020), std::nullopt);
    EXPECT_GT(faults.injected(), 0);
    EXPECT_NE(o.vt().first_showing(c.told, from), nullptr);
    EXPECT_EQ(o.vt().first_showing("d bazy ZAZIDOV", from), nullptr);
    EXPECT_EQ(o.vt().keys_left(), 0u);
  }
}

TEST_F(Summary, AReportThatCannotBeWrittenIsToldAndAnswersFalse) {
  TmpDir scoped("/nonexistent/periods-test");
  xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(5, 2020));
  o.vt().add_keys({key::kEnter, key::kEnter});
  EXPECT_FALSE(PODS_EWID(o.s()));
  EXPECT_NE(o.vt().first_showing("xpfrlorb.dov"), nullptr);
  EXPECT_EQ(o.vt().keys_left(), 0u);
}

}  // namespace
}  // namespace periods::testing
