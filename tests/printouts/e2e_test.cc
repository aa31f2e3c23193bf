// End to end: the real zazidov on a demo office in tmux: the register of
// the working month, F6, the printout sent to a file whose name the screen
// tells, and the file's sums from the start of the month equal to the
// summary panel's revenue per rate and in total; the same for a month of
// 2021 on a narrow printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/register_screens.h"
#include "../support/tmux_session.h"
#include "core/date.h"
#include "core/decimal.h"
#include "../support/require_tool.h"
#include "printout_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tmux_support;
using core::Decimal;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\n') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Revenue per rate of the summary panel: "8.5 %   5 114.97 ..." lines, and
// the "Razem:" line under the key "Razem".
std::map<std::string, Decimal> panel_revenue(const std::string& screen) {
  std::map<std::string, Decimal> out;
  for (const std::string& l : lines_of(screen)) {
    const size_t pct = l.find(" %");
    const size_t razem = l.find("Razem:");
    if (pct == std::string::npos && razem == std::string::npos) continue;
    size_t from = razem != std::string::npos ? razem + 6 : pct + 2;
    std::string key;
    if (razem != std::string::npos) {
      key = "Razem";
    } else {
      size_t b = pct;
      while (b > 0 && (std::isdigit((unsigned char)l[b - 1]) || l[b - 1] == '.')) --b;
      key = l.substr(b, pct - b);
    }
    std::string digits;
    size_t i = from;
    while (i < l.size() && l[i] == ' ') ++i;
    for (; i < l.size(); ++i) {
      const char c = l[i];
      if (c == ' ' && i + 1 < l.size() && std::isdigit((unsigned char)l[i + 1]) && digits.find('.') == std::string::npos)
        continue;
      if (!std::isdigit((unsigned char)c) && c != '.' && c != '-') break;
      digits += c;
    }
    if (auto d = Decimal::parse(digits)) out[key] = *d;
  }
  return out;
}

// The register of a month `years_back` years before the working year (its
// month as the chooser offers it), F6 to a file, its sums from the start
// against the panel.
// `texts`: what the file must hold besides.
void f6_to_a_file_whose_sums_equal_the_panel(int years_back, bool narrow, const std::vector<std::string>& texts) {
  const std::string bin = ZZ_BIN_DIR;
  Tmux t("zzprintout");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  if (narrow) {
    std::string cfg = slurp(office / "VELDRA.CFG");
    const size_t at = cfg.find("narrow_printer = no");
    ASSERT_NE(at, std::string::npos) << cfg;
    cfg.replace(at, 19, "narrow_printer = yes");
    std::ofstream(office / "VELDRA.CFG", std::ios::binary) << cfg;
  }
  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();
  ASSERT_TRUE(open_register(t, years_back)) << t.screen();
  ASSERT_TRUE(t.wait_for("F6-Wydruk")) << t.screen();
  ASSERT_TRUE(t.wait_for("Razem:")) << t.screen();
  const std::map<std::string, Decimal> panel = panel_revenue(t.screen());
  ASSERT_TRUE(panel.count("Razem")) << t.screen();
  ASSERT_GE(panel.size(), 2u) << t.screen();

  // F6: no remarks, the file device; the file's name is shown.
  t.keys("F6");
  ASSERT_TRUE(t.wait_for("uwagi")) << t.screen();
  t.keys("n");
  ASSERT_TRUE(t.wait_for("Plik tekstowy")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Wydruk zapisano w pliku")) << t.screen();
  const std::string shown = t.screen();
  ASSERT_TRUE(fs::exists(office / "RAPORTY")) << shown;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(office / "RAPORTY")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.rfind("zazidov_", 0), 0u) << name;
  EXPECT_NE(shown.find(name), std::string::npos) << shown;
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("F6-Wydruk")) << t.screen();

  // The last page of every strip: the rates of its rate line and the sums
  // from the start of the month under them.
  const std::string text = slurp(files[0]);
  for (const std::string& x : texts) EXPECT_NE(text.find(x), std::string::npos) << x;
  const std::vector<std::string> lines = lines_of(text);
  std::map<std::string, Decimal> printed;
  std::vector<std::string> rates;
  for (const std::string& l : lines) {
    const std::vector<std::string> c = printouts::testing::table_cells(l);
    bool rate_line = false;
    for (const std::string& x : c) rate_line |= x.size() > 1 && x.back() == '%';
    if (rate_line) rates = c;
    if (l.find("Suma przychod") != std::string::npos && c.size() == rates.size() - 3) {
      // The label cell stands for the four leading columns.
      for (size_t j = 4; j < rates.size(); ++j)
        if (!rates[j].empty()) printed[rates[j].substr(0, rates[j].size() - 1)] = *Decimal::parse(c[j - 3]);
    }
  }
  Decimal all;
  for (const auto& [rate, amount] : printed) all += amount;
  for (const auto& [rate, amount] : panel) {
    if (rate == "Razem") {
      EXPECT_EQ(all, amount);
    } else if (amount.is_zero() && !printed.count(rate)) {
      // A rate the year's layout has no column for, without revenue.
    } else {
      ASSERT_TRUE(printed.count(rate)) << rate;
      EXPECT_EQ(printed[rate], amount) << rate;
    }
  }

  // Leave the browse and the program.
  ASSERT_TRUE(leave_browse(t, "F6-Wydruk")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt");
}

TEST(PrintoutEndToEnd, F6ToAFileWhoseSumsEqualThePanel) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  ZZ_REQUIRE_TOOL(testing_support::is_built("zazidov") && testing_support::is_built("zazidov-office"),
                  "zazidov or zazidov-office");
  f6_to_a_file_whose_sums_equal_the_panel(0, false, {});
}

// The demo's 2021 on a narrow printer: the two parts of the year's layout.
TEST(PrintoutEndToEnd, F6InAnEarlierYearOnANarrowPrinter) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  ZZ_REQUIRE_TOOL(testing_support::is_built("zazidov") && testing_support::is_built("zazidov-office"),
                  "zazidov or zazidov-office");
  const int years_back = core::Date::today().year() - 2021;
  f6_to_a_file_whose_sums_equal_the_panel(years_back, true, {" 2021  strona: 1 (cd.)", "ewidencjonowanych wg stawki"});
}

}  // namespace
