// End to end: the real zazidov on a demo office in tmux. A period's totals
// are broken on disk, rebuilt from the menu and shown right in the
// register's panel; the month is closed and then reopened in service mode
// (the service password set with the office tool).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../support/register_screens.h"
#include "../support/tmux_session.h"
#include "core/decimal.h"
#include "register/records.h"
#include "xbase/area/work_area.h"
#include "xveldra/tables.h"
#include "../support/require_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace tmux_support;
using core::Decimal;

// The December 2026 record of the demo's first enterprise and plant.
class December {
 public:
  explicit December(const fs::path& office) : path_((office / "DANE" / "RYCZAL_S.DBF").string()) {}
  // Runs `f` on the record (opened shared, standing on it); false when absent.
  template <typename F>
  bool with(F f) {
    auto a = xbase::WorkArea::open(path_);
    if (!a) return false;
    auto found = (*a)->seek(xbase::Value(xveldra::period_key("PIEKARNIA", "1", 2026, 12)));
    if (!found || !*found) return false;
    f(**a);
    return true;
  }
  Decimal revenue() {
    Decimal sum;
    with([&](xbase::WorkArea& r) {
      for (int k = 0; k < 10; ++k) sum += r.get_decimal(reg::przych_field(k));
    });
    return sum;
  }
  int status() {
    int st = -1;
    with([&](xbase::WorkArea& r) { st = reg::period_status(r); });
    return st;
  }

 private:
  std::string path_;
};

TEST(PeriodsEndToEnd, RebuildBrokenTotalsCloseAndReopenInServiceMode) {
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzperiods");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  run("printf 'sekret\\n' | " + bin + "/zazidov-office set-password " + office.string() + " 2>&1");

  // Break the month's revenue on disk.
  December december(office);
  const Decimal right = december.revenue();
  ASSERT_EQ(december.status(), 0);
  ASSERT_TRUE(december.with([](xbase::WorkArea& r) {
    ASSERT_TRUE(r.rlock());
    ASSERT_TRUE(r.set_decimal("PRZYCH_1", r.get_decimal("PRZYCH_1") + *Decimal::parse("1000.00")));
    ASSERT_TRUE(r.unlock_all());
  }));
  ASSERT_EQ(december.revenue(), right + *Decimal::parse("1000.00"));

  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();

  // Okresy / Korekta podsumowań, December to December.
  t.keys("O");
  ASSERT_TRUE(t.wait_for("Korekta podsumowań")) << t.screen();
  t.keys("K");
  ASSERT_TRUE(t.wait_for("2026")) << t.screen();
  t.keys("Enter");
  t.keys("Enter");
  ASSERT_TRUE(poll([&] { return december.revenue() == right; })) << t.screen();
  // The demo's question level is 2: the end is told.
  ASSERT_TRUE(t.wait_for("Korekta została zakończona !")) << t.screen();
  t.keys("Enter");

  // The register's panel shows the rebuilt totals.
  ASSERT_TRUE(t.wait_until([](const std::string& s) { return s.find("korekta zapis") == std::string::npos; }));
  ASSERT_TRUE(open_register(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("Razem:")) << t.screen();
  EXPECT_TRUE(t.wait_until([&](const std::string& s) {
    auto total = revenue_total(s);
    return total && *total == right;
  })) << t.screen() << " expected " << right.to_string();
  ASSERT_TRUE(leave_browse(t, "Ins-Dodaj")) << t.screen();

  // Okresy / Zamknięcie: November, then December.
  t.keys("O");
  ASSERT_TRUE(t.wait_for("Zamknięcie i otwarcie okresu")) << t.screen();
  t.keys("Home Down Enter");  // two entries begin with Z
  ASSERT_TRUE(t.wait_for("Statusy miesięcy")) << t.screen();
  t.keys("Up Enter");
  ASSERT_TRUE(t.wait_for("Czy zamknąć listopad 2026 ?")) << t.screen();
  t.keys("t");
  ASSERT_TRUE(t.wait_for("Listopad   : zamknięty")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Czy zamknąć grudzień 2026 ?")) << t.screen();
  t.keys("t");
  ASSERT_TRUE(t.wait_for("Grudzień   : zamknięty")) << t.screen();
  EXPECT_EQ(december.status(), 2);
  EXPECT_EQ(december.revenue(), right);
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([](const std::string& s) { return s.find("Statusy miesięcy") == std::string::npos; }))
      << t.screen();

  // Service mode (Alt+F7 and the password), then the reopening.
  t.keys("M-F7");
  ASSERT_TRUE(t.wait_for("as")) << t.screen();
  t.keys("-l sekret");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Tryb serwisowy włączony.")) << t.screen();
  t.keys("Enter");
  t.keys("O");
  ASSERT_TRUE(t.wait_for("Zamknięcie i otwarcie okresu")) << t.screen();
  t.keys("Home Down Enter");  // two entries begin with Z
  ASSERT_TRUE(t.wait_for("Statusy miesięcy")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Grudzień 2026 został już zamknięty !")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Czy otworzyć grudzień 2026 ?")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Grudzień 2026 został otwarty !")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Grudzień   : otwarty")) << t.screen();
  EXPECT_EQ(december.status(), 0);
  EXPECT_EQ(december.revenue(), right);
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([](const std::string& s) { return s.find("Statusy miesięcy") == std::string::npos; }))
      << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt");
}

}  // namespace
