// The deduction routines as the register's key handler reaches them once
// they are plugged in: a new deduction numbered and booked once, an edit
// whose totals the handler moves, the transfer order offered on Ctrl+P.
#include <gtest/gtest.h>

#include "deductions/hooks.h"
#include "office_support.h"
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

}  // namespace
}  // namespace deductions::testing
