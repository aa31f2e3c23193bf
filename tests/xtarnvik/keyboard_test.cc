#include "xtarnvik/keyboard.h"

#include <gtest/gtest.h>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

TEST(Keyboard, ClearThenStuffOneKeyAsTheBrowseDoes) {
  VtSession s;
  KEYBOARD(s.ctx, key::kF4);
  KEYBOARD(s.ctx, "ab");
  CLEAR_KEYBOARD(s.ctx);
  KEYBOARD(s.ctx, 1);
  s.vt->add_key(key::kIns);
  EXPECT_EQ(INKEY(s.ctx), 1);
  EXPECT_EQ(LASTKEY(s.ctx), 1);
  EXPECT_EQ(INKEY(s.ctx), key::kIns);
  EXPECT_EQ(LASTKEY(s.ctx), key::kIns);
  EXPECT_EQ(INKEY(s.ctx, false), 0);
}

TEST(Keyboard, AltF7BindingReplacesAnyEarlierOne) {
  VtSession s;
  std::vector<std::string> log;
  SETKEY(s.ctx, key::kAltF7, [&](const screen::HotKeyCall&) { log.push_back("old"); });
  screen::HotKeyAction previous =
      SETKEY(s.ctx, key::kAltF7, [&](const screen::HotKeyCall& c) { log.push_back("A_B_C " + c.procedure); });
  EXPECT_TRUE(previous);
  s.ctx.screen().read_context().procedure = "F_ZAZIDOV";
  s.vt->add_keys({key::kAltF7, key::kEsc});
  EXPECT_EQ(INKEY(s.ctx), key::kEsc);
  EXPECT_EQ(log, std::vector<std::string>{"A_B_C F_ZAZIDOV"});
}

TEST(Keyboard, BaseContextKeepsOtherServicesState) {
  VtSession s;
  struct Gate {
    int level = 0;
  };
  struct Device {
    std::string printer = "LPT1";
  };
  s.ctx.part<Gate>().level = 2;
  EXPECT_EQ(s.ctx.part<Gate>().level, 2);
  EXPECT_EQ(s.ctx.part<Device>().printer, "LPT1");
}

}  // namespace
}  // namespace xtarnvik
