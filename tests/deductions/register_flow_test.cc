// The deduction routines as the register's key handler reaches them once
// they are plugged in: a new deduction numbered and booked once, an edit
// whose totals the handler moves, the transfer order offered on Ctrl+P.
#include <gtest/gtest.h>

#include <string>

#include "../support/fault_env.h"
#include "deductions/hooks.h"
#include "../support/office_support.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xtarnvik/table_services.h"

namespace deductions::testing {
namespace {

namespace key = screen::key;
using core::Date;
constexpr int E = key::kEnter;

void press(Office& o, int k) {
  auto& scr = o.s().base().screen();
  while (scr.stuffed_pending()) scr.inkey(false);
  scr.stuff(k);
  scr.inkey(false);
}

TEST(RegisterFlow, AddEditAndTransferOrderThroughTheKeyHandler) {
  Office o;
  o.open_set();
  install_deduction_hooks(o.s());
  o.s().suite.lib.rates[2019] = {};
  o.s().suite.lib.rates_loaded = true;
  o.add_period(2019, 6, {{1, "300.00"}, {3, "100.00"}}, {}, 0);
  o.browse(2019, 6);
  o.add_entry(Date::from_ymd(2019, 6, 3), 4, " ", {{1, "300.00"}});
  o.add_entry(Date::from_ymd(2019, 6, 3), 5, " ", {{3, "100.00"}});
  o.limit_to_period();

  // Ins, " Odliczenie od przychodu ": date, kind none, title, amount 40.
  o.vt().add_keys({key::kDown, E, E, '1', E, E, '4', '0', E});
  press(o, key::kIns);
  EXPECT_EQ(reg::F_ZAZIDOV(o.s(), 4), 2);
  EXPECT_EQ(o.vt().keys_left(), 0u);
  auto& z = o.area("ZAZIDOV");
  ASSERT_TRUE(z.seek_last(xbase::Value(reg::period_key(o.s(), 2019, 6))).value());
  EXPECT_EQ(z.get_char("STATUS_POZ"), "o");
  EXPECT_EQ(z.get_decimal("LP"), core::Decimal::from_int(6));
  EXPECT_FALSE(z.is_locked(z.recno()));
  EXPECT_EQ(o.period(2019, 6).odlicz, amounts({{1, "30.00"}, {3, "10.00"}}));

  // Revenue moves to column 2 only; editing the deduction spreads it there
  // on opening and the handler moves the totals by the change.
  {
    auto& r = o.area("RYCZAL_S");
    ASSERT_TRUE(r.rlock().is_ok());
    ASSERT_TRUE(r.set_decimal("PRZYCH_1", dec("0")).is_ok());
    ASSERT_TRUE(r.set_decimal("PRZYCH_3", dec("0")).is_ok());
    ASSERT_TRUE(r.set_decimal("PRZYCH_2", dec("500.00")).is_ok());
    ASSERT_TRUE(r.unlock_all().is_ok());
  }
  o.vt().add_key(key::kCtrlW);  // saved as opened
  press(o, E);
  EXPECT_EQ(reg::F_ZAZIDOV(o.s(), 4), 2);
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_EQ(reg::entry_amounts(z), amounts({{2, "40.00"}}));
  EXPECT_EQ(o.period(2019, 6).odlicz, amounts({{2, "40.00"}}));

  // Ctrl+P on a tax after deductions entry: the question, then the suite's
  // order; with no owner in the year the user is told so.
  o.add_entry(Date::from_ymd(2019, 6, 30), 7, "s", {{1, "12.00"}}, "PODATEK PO ODLICZENIU");
  o.vt().add_keys({E, E});  // yes to printing; the message about the owner
  press(o, key::kCtrlP);
  EXPECT_EQ(reg::F_ZAZIDOV(o.s(), 4), 1);
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing("w roku 2019."), nullptr);
}

// A new deduction while the disk fills: whichever write is the first one
// refused (of the table or of its index), the user is told, and once the
// disk has room the register holds either the numbered entry with its
// amounts in the totals, or neither.
TEST(RegisterFlow, ANewDeductionMeetingAFullDiskIsKeptWholeOrNotAtAll) {
  using testing_support::FaultEnv;
  int refused = 0;
  for (const char* file : {"ZAZIDOV.DBF", "ZAZIDOV.CDX"}) {
    for (int nth = 1; nth <= 6; ++nth) {
      SCOPED_TRACE(std::string(file) + " write " + std::to_string(nth));
      Office o;
      o.open_set();
      install_deduction_hooks(o.s());
      o.s().suite.lib.rates[2019] = {};
      o.s().suite.lib.rates_loaded = true;
      o.add_period(2019, 6, {{1, "300.00"}, {3, "100.00"}}, {}, 0);
      o.browse(2019, 6);
      o.add_entry(Date::from_ymd(2019, 6, 3), 4, " ", {{1, "300.00"}});
      o.limit_to_period();
      const reg::PeriodTotals before = o.period(2019, 6);

      o.vt().add_keys({key::kDown, E, E, '1', E, E, '4', '0', E});
      for (int i = 0; i < 4; ++i) o.vt().add_key(E);  // the messages, if any
      bool injected = false;
      {
        FaultEnv faults;
        xbase::ScopedEnv use(faults);
        faults.fail(FaultEnv::Op::kWrite, file, nth, ENOSPC, /*sticky=*/true);
        press(o, key::kIns);
        EXPECT_NE(reg::F_ZAZIDOV(o.s(), 4), 0);  // 1 when even the append was refused
        injected = faults.injected() > 0;
      }
      if (injected) {
        ++refused;
        EXPECT_NE(o.vt().first_showing("bazy ZAZIDOV"), nullptr);
      }
      // The disk has room again: what the area still owes is written.
      ASSERT_TRUE(xtarnvik::_CLOSE_SET(o.s().base(), "ZAKLAD_S"));
      o.open_set();
      o.browse(2019, 6);
      o.limit_to_period();
      auto& z = o.area("ZAZIDOV");
      ASSERT_TRUE(z.go_top().is_ok());
      int deductions = 0;
      while (!z.eof()) {
        if (z.get_char("STATUS_POZ") == "o") {
          ++deductions;
          EXPECT_EQ(z.get_decimal("LP"), core::Decimal::from_int(5));
        }
        ASSERT_TRUE(z.skip(1).is_ok());
      }
      ASSERT_LE(deductions, 1);
      if (deductions == 1) {
        EXPECT_EQ(o.period(2019, 6).odlicz, amounts({{1, "30.00"}, {3, "10.00"}}));
      } else {
        EXPECT_TRUE(injected);
        EXPECT_EQ(o.period(2019, 6), before);
      }
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace deductions::testing
