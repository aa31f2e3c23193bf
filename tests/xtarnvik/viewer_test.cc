/*
 * Drives the file viewer and the record browse against a virtual terminal, feeding queued keys and
 * checking the screen snapshot taken at each key wait. The Viewer fixture writes a forty-line text
 * file for the viewer to page through; the Browse fixture builds a table whose records the browse
 * lists under stacked headings. Browse tests record the mode, last key and record of each
 * user-function call, and steer the browse by its return value: zero ends it, one goes on, and two
 * redraws after the function moved the record.
 */
#include "xtarnvik/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"
#include "xtarnvik/keyboard.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent runs from sharing one file.
    path_ = (std::filesystem::temp_directory_path() /
             ("viewer_test_" + std::to_string(::getpid()) + ".dov")).string();
    std::ofstream out(path_, std::ios::binary);
    for (int i = 1; i <= 40; ++i) {
      char line[24];
      std::snprintf(line, sizeof line, "Linia %02d", i);
      out << line;
      if (i == 3) out << std::string(100, '.') << "KONIEC";
      out << "\r\n";
    }
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(Viewer, ScrollsByKeysAndRestoresTheScreen) {
  VtSession s;
  const screen::CellBuffer before = s.ctx.screen().cells();
  s.vt->add_keys({key::kDown, key::kPgDn, key::kEnd, key::kHome, key::kRight, key::kPgUp, key::kEsc});
  EXPECT_TRUE(MK_VIEWER(s.ctx, path_));
  // One snapshot is taken at each key wait, so w[i] shows the screen after the first i keys; seven
  // keys give seven waits, the last one consuming Esc.
  const auto& w = s.vt->at_wait();
  ASSERT_EQ(w.size(), 7u);
  struct Expect {
    size_t wait;
    int row;
    std::string text;
  };
  const std::vector<Expect> expected = {
      {0, 1, "Linia 01"}, {0, 22, "Linia 22"},  // 22 lines inside the frame
      {1, 1, "Linia 02"},                       // Down
      {2, 1, "Linia 19"},                       // PgDn: down by a page, but not past the end
      {3, 22, "Linia 40"},                      // End: the last page
      {4, 1, "Linia 01"},                       // Home
  };
  for (const Expect& e : expected)
    EXPECT_EQ(w[e.wait].row_text(e.row).substr(1, 8), e.text) << e.wait << "/" << e.row;
  EXPECT_NE(w[0].row_text(23).find(" 1-22/40 "), std::string::npos);
  EXPECT_NE(w[0].row_text(24).find("Esc-Koniec"), std::string::npos);
  // Right: ten columns further into the long line.
  EXPECT_EQ(w[5].row_text(3).substr(1, 8), std::string(8, '.'));
  // After Esc the cells the viewer covered are back as they were before it opened.
  EXPECT_EQ(s.ctx.screen().cells(), before);
}

// A missing file makes the viewer return false after a message that waits for one key, Enter here;
// every row is searched for the message text.
TEST_F(Viewer, AMissingFileIsReported) {
  VtSession s;
  s.vt->add_key(key::kEnter);
  EXPECT_FALSE(MK_VIEWER(s.ctx, path_ + ".none"));
  ASSERT_EQ(s.vt->at_wait().size(), 1u);
  bool shown = false;
  for (int r = 0; r < screen::kRows; ++r)
    shown = shown || s.vt->at_wait()[0].row_text(r).find("odczyta\x86 pliku") != std::string::npos;
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace xtarnvik

// ------------------------------------------------------------------ browse

namespace xtarnvik {
namespace {

// One user-function call: the mode it came in, the last key read and the record it stood on;
// defaulted equality lets a whole call sequence be compared at once.
struct Call {
  int mode;
  int last_key;
  uint32_t recno;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Call& c) {
  return o << "{" << c.mode << "," << c.last_key << "," << c.recno << "}";
}

class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("browse_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Record i holds LP i, NAZWA "Poz ii" and KWOTA i*100 plus a half, so record 3 is 3, "Poz 03",
  // 300.50; the area comes back on the first record, where each browse starts unless a test moves
  // it.
  std::unique_ptr<xbase::WorkArea> table(int records, const std::string& name = "ENTRIES") {
    const std::string path = (dir_ / (name + ".DBF")).string();
    EXPECT_TRUE(xbase::create_table(path, {{"LP", 'N', 5, 0}, {"NAZWA", 'C', 10, 0}, {"KWOTA", 'N', 12, 2}}).is_ok());
    xbase::OpenOptions o;
    o.exclusive = true;
    auto area = xbase::WorkArea::open(path, o);
    EXPECT_TRUE(area.is_ok());
    auto a = std::move(area).value();
    for (int i = 1; i <= records; ++i) {
      EXPECT_TRUE(a->append_blank().is_ok());
      EXPECT_TRUE(a->set_decimal("LP", core::Decimal::from_int(i)).is_ok());
      char name[16];
      std::snprintf(name, sizeof name, "Poz %02d", i);
      EXPECT_TRUE(a->set_char("NAZWA", name).is_ok());
      EXPECT_TRUE(a->set_decimal("KWOTA", *core::Decimal::parse(std::to_string(i * 100) + ".5")).is_ok());
      EXPECT_TRUE(a->commit().is_ok());
    }
    EXPECT_TRUE(a->go_top().is_ok());
    return a;
  }

  // Headings split at ';' into stacked lines, so the first heading takes three rows; the pictures
  // give widths of 5, 10 and 13 characters.
  static std::vector<BrowseColumn> columns() {
    return {
        {" ;  Lp.; (1)", "99999", [](xbase::WorkArea& a) { return xbase::Value(a.get_decimal("LP")); }},
        {"Nazwa", "xxxxxxxxxx", [](xbase::WorkArea& a) { return xbase::Value(a.get_char("NAZWA")); }},
        {"Kwota;przychodu", "9 999 999.99 ", [](xbase::WorkArea& a) { return xbase::Value(a.get_decimal("KWOTA")); }},
    };
  }

  std::filesystem::path dir_;
};
TEST_F(Browse, ShowsHeadingsSeparatorsAndRecords) {
  VtSession s;
  auto a = table(30);
  s.vt->add_key(key::kEsc);
  // Rows 3 to 5 hold the headings, row 6 the separator and rows 7 to 12 six records.
  E_DBEDIT(s.ctx, *a, 3, 2, 12, 77, columns(), [&](int mode) { return LASTKEY(s.ctx) == key::kEsc ? 0 : 1; });
  const screen::CellBuffer& shown = s.vt->at_wait()[0];
  EXPECT_EQ(shown.row_text(3).substr(2, 34), "      | Nazwa      | Kwota        ");
  EXPECT_EQ(shown.row_text(4).substr(2, 34), "  Lp. |            | przychodu    ");
  EXPECT_EQ(shown.row_text(5).substr(2, 34), " (1)  |            |              ");
  // The first column takes screen columns 2 to 6 and a blank follows, so its tee sits on column 8.
  EXPECT_EQ(shown.at(6, 8).glyph, screen::Glyph::kTeeDown);
  EXPECT_EQ(shown.at(6, 2).glyph, screen::Glyph::kHorizontal);
  EXPECT_EQ(shown.row_text(7).substr(2, 34), "    1 | Poz 01     |       100.50 ");
  EXPECT_EQ(shown.row_text(12).substr(2, 34), "    6 | Poz 06     |       600.50 ");
  const ColourSet& set = s.ctx.colour_set(s.ctx.current_set());
  // Only the current cell is highlighted: column 11 is in the Nazwa cell of the same row and keeps
  // the normal colour.
  EXPECT_EQ(shown.at(7, 2).attr, set[ColourSet::kActive]);  // the current cell
  EXPECT_EQ(shown.at(7, 11).attr, set[ColourSet::kNormal]);
}

TEST_F(Browse, KeysTheBrowseDoesNotHandleGoToTheUserFunction) {
  VtSession s;
  auto a = table(30);
  std::vector<Call> calls;
  s.vt->add_keys({key::kDown, key::kDown, 'x', key::kUp, key::kUp, key::kUp, key::kEsc});
  E_DBEDIT(s.ctx, *a, 3, 2, 12, 77, columns(), [&](int mode) {
    calls.push_back({mode, LASTKEY(s.ctx), a->recno()});
    return LASTKEY(s.ctx) == key::kEsc ? 0 : 1;
  });
  // The first idle call comes before any key, with last key 0; the unhandled 'x' gives an
  // exception call and then an idle call still showing 'x'; the third Up at record 1 gives a
  // hit-top call before its idle call.
  const std::vector<Call> expected = {
      {kBrowseIdle, 0, 1},       {kBrowseIdle, key::kDown, 2}, {kBrowseIdle, key::kDown, 3},
      {kBrowseException, 'x', 3}, {kBrowseIdle, 'x', 3},       {kBrowseIdle, key::kUp, 2},
      {kBrowseIdle, key::kUp, 1}, {kBrowseHitTop, key::kUp, 1}, {kBrowseIdle, key::kUp, 1},
      {kBrowseException, key::kEsc, 1},
  };
  EXPECT_EQ(calls, expected);
}

TEST_F(Browse, StuffedZeroClearsTheLastKeyBeforeTheIdleCall) {
  VtSession s;
  auto a = table(3);
  std::vector<Call> calls;
  KEYBOARD(s.ctx, 1);  // as the register does before its browse
  s.vt->add_keys({key::kIns, key::kEsc});
  E_DBEDIT(s.ctx, *a, 3, 2, 12, 77, columns(), [&](int mode) {
    calls.push_back({mode, LASTKEY(s.ctx), a->recno()});
    int answer = LASTKEY(s.ctx) == key::kEsc ? 0 : 1;
    CLEAR_KEYBOARD(s.ctx);
    KEYBOARD(s.ctx, 0);
    return answer;
  });
  // After Ins the zero stuffed by the user function is read as the next key, so the following idle
  // call sees last key 0.
  const std::vector<Call> expected = {
      {kBrowseIdle, 1, 1}, {kBrowseException, key::kIns, 1}, {kBrowseIdle, 0, 1}, {kBrowseException, key::kEsc, 1}};
  EXPECT_EQ(calls, expected);
}

TEST_F(Browse, PagesAndTheBottom) {
  VtSession s;
  auto a = table(30);
  std::vector<Call> calls;
  s.vt->add_keys({key::kPgDn, key::kCtrlPgDn, key::kDown, key::kEsc});
  E_DBEDIT(s.ctx, *a, 3, 2, 12, 77, columns(), [&](int mode) {
    calls.push_back({mode, LASTKEY(s.ctx), a->recno()});
    return LASTKEY(s.ctx) == key::kEsc ? 0 : 1;
  });
  // The six calls are the first idle call, one per key, and a hit-bottom call before the idle call
  // for Down.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1], (Call{kBrowseIdle, key::kPgDn, 7}));  // six rows a page
  EXPECT_EQ(calls[2], (Call{kBrowseIdle, key::kCtrlPgDn, 30}));
  EXPECT_EQ(calls[3], (Call{kBrowseHitBottom, key::kDown, 30}));
  // The last page shows the last record on the last row.
  EXPECT_EQ(s.vt->at_wait()[2].row_text(12).substr(2, 11), "   30 | Poz");
  // Snapshot 2 follows PgDn and Ctrl-PgDn, and its six rows hold records 25 to 30.
  EXPECT_EQ(s.vt->at_wait()[2].row_text(7).substr(2, 11), "   25 | Poz");
}

TEST_F(Browse, EmptyRangeAndRedrawAfterTheUserFunctionMoved) {
  VtSession s;
  auto a = table(0);
  std::vector<int> modes;
  s.vt->add_key(key::kEsc);
  E_DBEDIT(s.ctx, *a, 3, 2, 12, 77, columns(), [&](int mode) {
    modes.push_back(mode);
    return LASTKEY(s.ctx) == key::kEsc ? 0 : 1;
  });
  // With no records, both the first call and the call for Esc come in the empty mode.
  EXPECT_EQ(modes, (std::vector<int>{kBrowseEmpty, kBrowseEmpty}));

  VtSession t;
  auto b = table(30, "OTHER");
  t.vt->add_keys({'g', key::kEsc});
  E_DBEDIT(t.ctx, *b, 3, 2, 12, 77, columns(), [&](int mode) {
    if (LASTKEY(t.ctx) == 'g' && mode == kBrowseException) {
      EXPECT_TRUE(b->go_to(20).is_ok());
      // Returning 2 after moving to record 20 makes the browse redraw from that record.
      return 2;
    }
    return LASTKEY(t.ctx) == key::kEsc ? 0 : 1;
  });
  // Redrawn with record 20 on the current (first) row.
  EXPECT_EQ(t.vt->at_wait()[1].row_text(7).substr(2, 11), "   20 | Poz");
  // Snapshot 1 follows the 'g' key, and the cell of record 20 on row 7 carries the active colour.
  EXPECT_EQ(t.vt->at_wait()[1].at(7, 2).attr, t.ctx.colour_set(t.ctx.current_set())[ColourSet::kActive]);
}

}  // namespace
}  // namespace xtarnvik

namespace xtarnvik {
namespace {

// A browse that starts on (or is redrawn at) the last record of a short
// range fills the page upward: the entries before it stay in view.
TEST_F(Browse, PageFillsUpwardAtTheEndOfTheRange) {
  VtSession s;
  auto a = table(4);
  ASSERT_TRUE(a->go_bottom().is_ok());
  std::vector<uint32_t> seen;
  s.vt->add_key(key::kEsc);
  E_DBEDIT(s.ctx, *a, 3, 2, 12, 77, columns(), [&](int) {
    seen.push_back(a->recno());
    return LASTKEY(s.ctx) == key::kEsc ? 0 : 1;
  });
  const screen::CellBuffer& shown = s.vt->at_wait()[0];
  EXPECT_EQ(shown.row_text(7).substr(2, 11), "    1 | Poz");
  EXPECT_EQ(shown.row_text(10).substr(2, 11), "    4 | Poz");
  const ColourSet& set = s.ctx.colour_set(s.ctx.current_set());
  EXPECT_EQ(shown.at(10, 2).attr, set[ColourSet::kActive]);  // the current record keeps the cursor
  // The first user call already stands on record 4, so filling the page upward leaves the record
  // pointer where it was.
  EXPECT_EQ(seen.front(), 4u);
}

}  // namespace
}  // namespace xtarnvik
