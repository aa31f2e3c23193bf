#include "xtarnvik/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

int blocks(const screen::CellBuffer& b) {
  int n = 0;
  for (int r = 0; r < screen::kRows; ++r)
    for (int c = 0; c < screen::kCols; ++c) n += b.at(r, c).glyph == screen::Glyph::kBlock;
  return n;
}

TEST(Progress, ShowsThePartDoneAndClosesWithZwin) {
  VtSession s;
  s.ctx.screen().set_refresh_interval({});  // every picture shown at once
  const screen::CellBuffer before = s.ctx.screen().cells();
  WindowHandle h = INITPROGRES(s.ctx);
  EXPECT_NE(all_text(s.vt->shown()).find("  0%"), std::string::npos);
  EXPECT_EQ(blocks(s.vt->shown()), 0);
  GOPROGRES(s.ctx, 50, 100);
  const int half = blocks(s.vt->shown());
  EXPECT_NE(all_text(s.vt->shown()).find(" 50%"), std::string::npos);
  GOPROGRES(s.ctx, 100, 100);
  const int full = blocks(s.vt->shown());
  EXPECT_NE(all_text(s.vt->shown()).find("100%"), std::string::npos);
  EXPECT_GT(half, 0);
  EXPECT_EQ(full, 2 * half);
  GOPROGRES(s.ctx, 130, 100);  // a count past its total shows full
  EXPECT_EQ(blocks(s.vt->shown()), full);
  GOPROGRES(s.ctx, 3, 0);  // no total: nothing done
  EXPECT_EQ(blocks(s.vt->shown()), 0);
  ZWIN(s.ctx, h);
  EXPECT_EQ(s.ctx.screen().cells(), before);
  GOPROGRES(s.ctx, 1, 2);  // no window: nothing drawn
  EXPECT_EQ(s.ctx.screen().cells(), before);
}

TEST(Przerwanie, TrueOnlyForEscAndNeverWaits) {
  struct Case {
    std::vector<int> keys;
    bool stop;
  };
  const std::vector<Case> cases = {{{}, false}, {{key::kEsc}, true}, {{'a'}, false}, {{key::kEnter}, false}};
  for (const Case& c : cases) {
    VtSession s;
    for (int k : c.keys) s.vt->add_key(k);
    EXPECT_EQ(PRZERWANIE(s.ctx), c.stop);
    EXPECT_EQ(PRZERWANIE(s.ctx, ""), false);  // nothing more typed
  }
}

TEST(Przerwanie, WithAQuestionOnlyYesStops) {
  VtSession yes;
  yes.vt->add_keys({key::kEsc, 't'});
  EXPECT_TRUE(PRZERWANIE(yes.ctx, "Czy przerwac` ?"));
  VtSession no;
  no.vt->add_keys({key::kEsc, key::kEnter});  // No preselected
  EXPECT_FALSE(PRZERWANIE(no.ctx, "Czy przerwac` ?"));
}

TEST(Przerwanie, AWorkLoopStopsAtTheEsc) {
  VtSession s;
  s.vt->add_keys({'x', 'y', key::kEsc, 'z'});
  WindowHandle h = INITPROGRES(s.ctx);
  int done = 0;
  while (done < 10 && !PRZERWANIE(s.ctx)) {
    ++done;
    GOPROGRES(s.ctx, done, 10);
  }
  ZWIN(s.ctx, h);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(s.vt->keys_left(), 1u);
}

// A terminal that counts the pictures it is handed.
class CountingTerminal : public screen::VirtualTerminal {
 public:
  int presents = 0;
  void present(const screen::CellBuffer& cells, const screen::Cursor& cursor, core::CodePage cp) override {
    ++presents;
    VirtualTerminal::present(cells, cursor, cp);
  }
};

TEST(Przerwanie, LongWorkShowsTheScreenOnlyWhenDue) {
  auto* t = new CountingTerminal();
  BaseContext ctx(std::unique_ptr<screen::Backend>(t), core::CodePage::kCp852);
  ctx.screen().set_refresh_interval(std::chrono::hours(1));
  WindowHandle h = INITPROGRES(ctx);
  const int opened = t->presents;
  // A run of 10,000 records, with a look for Esc and the bar at every one:
  // nothing is shown before it is due.
  for (int i = 1; i <= 10000; ++i) {
    ASSERT_FALSE(PRZERWANIE(ctx));
    GOPROGRES(ctx, i, 10000);
  }
  EXPECT_EQ(t->presents, opened);
  EXPECT_EQ(all_text(t->shown()).find("100%"), std::string::npos);
  // Once due, the next look shows what was drawn.
  ctx.screen().set_refresh_interval({});
  EXPECT_FALSE(PRZERWANIE(ctx));
  EXPECT_EQ(t->presents, opened + 1);
  EXPECT_NE(all_text(t->shown()).find("100%"), std::string::npos);
  // A wait for a key always shows the screen first.
  ctx.screen().set_refresh_interval(std::chrono::hours(1));
  GOPROGRES(ctx, 1, 2);
  t->add_key(key::kEnter);
  EXPECT_EQ(ctx.screen().inkey(), key::kEnter);
  EXPECT_NE(all_text(t->at_wait().back()).find(" 50%"), std::string::npos);
  ZWIN(ctx, h);
}

TEST(PrzerwaZInterwalem, LooksAtTheKeyboardOnlyEveryIntervalCounts) {
  VtSession s;
  s.vt->add_key(key::kEsc);
  EXPECT_FALSE(PRZERWA_Z_INTERWALEM(s.ctx, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, 3));
  EXPECT_EQ(s.vt->keys_left(), 1u);  // the Esc is still waiting
  EXPECT_FALSE(PRZERWA_Z_INTERWALEM(s.ctx, 5, 4));
  EXPECT_TRUE(PRZERWA_Z_INTERWALEM(s.ctx, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, 5));
}

}  // namespace
}  // namespace xtarnvik
