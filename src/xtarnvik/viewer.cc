/*
 * Two full-screen tools: a read-only text viewer and E_DBEDIT, a table browse driven by a caller's
 * function. view_lines saves the screen, opens a framed window, redraws the visible slice of lines
 * after each key and restores everything on exit; MK_VIEWER feeds it a file's lines. E_DBEDIT
 * builds a Browse over a work area. After each key, Browse::move shifts the record pointer and
 * cursor row, and refresh rereads and draws the page; the user function then gets a mode. Its
 * answer can reread the page or end the browse.
 */
#include "xtarnvik/viewer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "xmerlo/picture.h"
#include "screen/keys.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace key = screen::key;

namespace {

// The window frame sits on rows kTop and kBottom, so kLines text rows lie between them; kWidth
// leaves the two frame columns.
constexpr int kTop = 0, kBottom = screen::kRows - 2;  // the status line stays
constexpr int kLines = kBottom - kTop - 1;
constexpr int kWidth = screen::kCols - 2;

// Tab stops fall every 8 columns of the output: after "ab" a tab adds 6 spaces, and at column 8 it
// adds a full 8.
std::string expand_tabs(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') out.append(8 - out.size() % 8, ' ');
    else out += c;
  }
  return out;
}

}  // namespace

// frames holds, per line, a mask over that line's byte positions; a true entry draws the byte as
// its CP852 glyph instead of text. Lines beyond frames' size are plain text.
void view_lines(BaseContext& ctx, const std::vector<std::string>& lines, std::string_view title,
                const std::vector<std::vector<bool>>& frames) {
  // Every cell is saved so that closing the window and the status line can be followed by a full
  // restore at the end.
  screen::Region saved = ctx.screen().cells().save_all();
  WindowHandle h = _ROZWIN(ctx, kStyleDialog, kTop, 0, kBottom, screen::kCols - 1, title, ctx.current_set());
  STATLINE(ctx, "Esc-Koniec, strzal`ki, PgUp/PgDn, Home/End - przegla`danie");
  const ColourSet& set = ctx.colour_set(ctx.current_set());
  screen::CellBuffer& cells = ctx.screen().cells();
  screen::Screen& scr = ctx.screen();
  const int n = static_cast<int>(lines.size());
  // Clamping scrolling here keeps the last page full: 100 lines in a 20-row window give last_top
  // 80, and fewer lines than kLines give 0.
  const int last_top = std::max(0, n - kLines);
  size_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  const int last_left = std::max(0, static_cast<int>(widest) - kWidth);
  int first = 0, left = 0;
  // Cursor visibility is remembered so the exit can put it back as it was.
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  for (;;) {
    for (int i = 0; i < kLines; ++i) {
      int idx = first + i;
      // The text starts at byte left of the line (substr is given left + 1), which is why the mask
      // below is indexed by left + c.
      std::string text = idx < n ? core::substr(lines[idx], left + 1, kWidth) : std::string();
      // Padding to the full width overwrites what the previous page left in the row.
      cells.write(kTop + 1 + i, 1, core::padr(text, kWidth), set[ColourSet::kNormal]);
      if (idx < n && size_t(idx) < frames.size()) {
        const std::vector<bool>& mask = frames[size_t(idx)];
        for (int c = 0; c < static_cast<int>(text.size()); ++c) {
          const size_t at = size_t(left + c);
          if (at < mask.size() && mask[at])
            cells.put_glyph(kTop + 1 + i, 1 + c, screen::glyph_from_cp852((unsigned char)text[size_t(c)]),
                            set[ColourSet::kNormal]);
        }
      }
    }
    // With 45 lines, first 0 and 20 rows this reads " 1-20/45 "; an empty list reads " 0-0/0 ".
    std::string pos = " " + std::to_string(n == 0 ? 0 : first + 1) + "-" +
                      std::to_string(std::min(n, first + kLines)) + "/" + std::to_string(n) + " ";
    cells.frame(kTop, 0, kBottom, screen::kCols - 1, screen::FrameStyle::kDouble, set[ColourSet::kFrame]);
    cells.write(kBottom, screen::kCols - 2 - static_cast<int>(pos.size()), pos, set[ColourSet::kTitle]);
    int k = scr.inkey(true);
    // Esc-like keys and Ctrl-W close the viewer; unknown keys just redraw.
    if (scr.leaves_like_esc(k) || k == key::kCtrlW) break;
    // Vertical moves clamp to 0..last_top. Home also resets the horizontal offset but End does
    // not, and Left/Right step 10 columns within 0..last_left.
    if (k == key::kDown) first = std::min(first + 1, last_top);
    else if (k == key::kUp) first = std::max(first - 1, 0);
    else if (k == key::kPgDn) first = std::min(first + kLines, last_top);
    else if (k == key::kPgUp) first = std::max(first - kLines, 0);
    else if (k == key::kHome) { first = 0; left = 0; }
    else if (k == key::kEnd) first = last_top;
    else if (k == key::kRight) left = std::min(left + 10, last_left);
    else if (k == key::kLeft) left = std::max(left - 10, 0);
  }
  scr.show_cursor(cursor);
  STATLINE(ctx, -1);
  ZWIN(ctx, h);
  cells.restore(saved);
}

// Returns false after a message when the file cannot be opened. A trailing CR is dropped so CRLF
// files show like LF ones, and no frame masks are passed, so every byte shows as text.
bool MK_VIEWER(BaseContext& ctx, const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    KOM3(ctx, std::vector<std::string>{"Nie mox`na odczytac` pliku:", file_name}, 0, 0, 5);
    return false;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(expand_tabs(line));
  }
  view_lines(ctx, lines, file_name);
  return true;
}

}  // namespace xtarnvik

// ---------------------------------------------------------------- E_DBEDIT

namespace xtarnvik {
namespace {

// Writes separator bytes: CP852 line-drawing bytes as glyphs, others as they are.
void put_separator(screen::CellBuffer& cells, int row, int col, std::string_view sep, screen::Attr attr) {
  for (size_t i = 0; i < sep.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(sep[i]);
    screen::Glyph g = screen::glyph_from_cp852(b);
    if (g != screen::Glyph::kNone) cells.put_glyph(row, col + static_cast<int>(i), g, attr);
    else cells.put(row, col + static_cast<int>(i), b, attr);
  }
}

// Splits on every ';' and keeps empty pieces: "A;;B" gives "A", "" and "B". A heading without ';'
// gives one line, and an empty heading gives one empty line.
std::vector<std::string> heading_lines(const std::string& heading) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t semi = heading.find(';', start);
    lines.push_back(heading.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return lines;
}

// recnos_ lists the record numbers shown from top to bottom, and cur_row_ is the row of the
// current record. Between calls the work area's record pointer stays on the current record;
// refresh and draw move it only for their reading and then return it.
class Browse {
 public:
  Browse(BaseContext& ctx, xbase::WorkArea& area, int top, int left, int bottom, int right,
         const std::vector<BrowseColumn>& columns, std::string_view head_sep, std::string_view col_sep)
      : ctx_(ctx), area_(area), top_(top), left_(left), bottom_(bottom), right_(right), columns_(columns),
        head_sep_(head_sep), col_sep_(col_sep) {
    for (const BrowseColumn& c : columns_) {
      headings_.push_back(heading_lines(xmerlo::_P(ctx_, c.heading)));
      head_rows_ = std::max(head_rows_, static_cast<int>(headings_.back().size()));
    }
    // Column widths: the widest of the heading lines and the value shown.
    for (size_t i = 0; i < columns_.size(); ++i) {
      // Widths are measured once, from the record current at construction, not per page.
      int w = static_cast<int>(xmerlo::transform(columns_[i].value(area_), columns_[i].picture, ctx_.code_page()).size());
      for (const std::string& l : headings_[i]) w = std::max(w, static_cast<int>(l.size()));
      widths_.push_back(std::max(w, 1));
    }
    // The head separator, when given, takes one row under the heading lines.
    data_top_ = top_ + head_rows_ + (head_sep_.empty() ? 0 : 1);
    // At least one data row even when the box is too small for the headings.
    rows_ = std::max(1, bottom_ - data_top_ + 1);
  }

  bool empty() const { return empty_; }
  int rows() const { return rows_; }
  // Whether the user gave up a read of the browse (a wait for another
  // station's lock left with Esc): the browse then ends.
  bool given_up() const { return given_up_; }

  // Reads the page around the current record and draws it. A table call
  // that fails is told and ends the reading: the page shows what was read.
  void refresh() {
    if (area_.eof()) {
      // A range that is not empty is shown from its last record.
      if (table(area_.go_top()) && !area_.eof()) table(area_.go_bottom());
    }
    empty_ = area_.eof();
    recnos_.clear();
    if (!empty_) {
      const uint32_t current = area_.recno();
      // The page is read in one hold of the index (one look at its change
      // counter, nearby records read together); a failure is told after it,
      // so that no message waits for the user while other stations' commits
      // wait for the hold.
      core::Status failure;
      // step keeps the first failing status in failure and returns whether this call succeeded.
      auto step = [&](const core::Status& st) {
        if (!st && failure) failure = st;
        return static_cast<bool>(st);
      };
      table(area_.with_index_read_lock([&] {
        int back = 0;
        bool ok = true;
        // Walks back up to cur_row_ records so the current record keeps its screen row; back
        // counts the records that really lie above. With cur_row_ 5 and only 2 records before, the
        // page starts at the top and the row becomes 2.
        while (back < cur_row_) {
          ok = step(area_.skip(-1));
          if (!ok || area_.bof()) break;
          ++back;
        }
        if (ok && area_.bof()) ok = step(area_.go_top());
        cur_row_ = back;
        // Fills downward from the page's first record until the page is full or the range ends.
        while (ok && static_cast<int>(recnos_.size()) < rows_ && !area_.eof()) {
          recnos_.push_back(area_.recno());
          ok = step(area_.skip(1));
        }
        // Near the end of the range the page fills upward instead of leaving
        // empty rows under the current record (a new last entry shows below
        // the entries before it, not alone at the top).
        if (ok && static_cast<int>(recnos_.size()) < rows_ && !recnos_.empty()) {
          // Each record found above is inserted at the front, pushing the current record's row
          // down by one.
          ok = step(area_.go_to(recnos_.front()));
          while (ok && static_cast<int>(recnos_.size()) < rows_) {
            ok = step(area_.skip(-1));
            if (!ok || area_.bof()) break;
            recnos_.insert(recnos_.begin(), area_.recno());
            ++cur_row_;
          }
        }
        return failure;
      }));
      // Returns to the current record whether or not the page read failed.
      table(area_.go_to(current));
      // Keeps the cursor row inside the rows actually read.
      cur_row_ = std::min(cur_row_, std::max(0, static_cast<int>(recnos_.size()) - 1));
    } else {
      cur_row_ = 0;
    }
    draw();
  }

  // Key handling; returns the mode to report, or -1 when the key was the
  // browse's own and nothing is to be reported.
  int move(int k) {
    namespace key = screen::key;
    if (empty_) return -1;
    switch (k) {
      // A move the table refuses is told; the browse stays put.
      case key::kDown:
        // Stepping onto eof is undone and reported as hitting the bottom, with the row unchanged.
        if (!table(area_.skip(1))) return -1;
        if (area_.eof()) {
          table(area_.skip(-1));
          return kBrowseHitBottom;
        }
        // On the last row the row stays put; refresh then scrolls the page under it.
        cur_row_ = std::min(cur_row_ + 1, rows_ - 1);
        return -1;
      case key::kUp:
        if (!table(area_.skip(-1))) return -1;
        // At bof the mode is reported without changing the row.
        if (area_.bof()) return kBrowseHitTop;
        cur_row_ = std::max(cur_row_ - 1, 0);
        return -1;
      case key::kPgDn:
        // cur_row_ is kept, so the whole page shifts by rows_ records.
        if (!table(area_.skip(rows_))) return -1;
        if (area_.eof()) {
          table(area_.go_bottom());
          cur_row_ = rows_ - 1;
          return kBrowseHitBottom;
        }
        return -1;
      case key::kPgUp:
        if (!table(area_.skip(-rows_))) return -1;
        if (area_.bof()) {
          table(area_.go_top());
          cur_row_ = 0;
          return kBrowseHitTop;
        }
        return -1;
      // Ctrl-PgUp and Ctrl-PgDn jump without reporting a mode.
      case key::kCtrlPgUp:
        table(area_.go_top());
        cur_row_ = 0;
        return -1;
      case key::kCtrlPgDn:
        table(area_.go_bottom());
        cur_row_ = rows_ - 1;
        return -1;
      case key::kLeft:
        if (cur_col_ > 0) --cur_col_;
        return -1;
      case key::kRight:
        if (cur_col_ + 1 < static_cast<int>(columns_.size())) ++cur_col_;
        return -1;
      // Home and End move among the columns currently on screen.
      case key::kHome:
        cur_col_ = first_col_;
        return -1;
      case key::kEnd:
        cur_col_ = last_visible(first_col_);
        return -1;
      // E_DBEDIT sends only own_key keys here, so this case is not reached from it.
      default:
        return kBrowseException;
    }
  }

  // These are exactly the keys move handles; E_DBEDIT treats every other key as an exception.
  static bool own_key(int k) {
    namespace key = screen::key;
    return k == key::kDown || k == key::kUp || k == key::kPgDn || k == key::kPgUp || k == key::kCtrlPgUp ||
           k == key::kCtrlPgDn || k == key::kLeft || k == key::kRight || k == key::kHome || k == key::kEnd;
  }

 private:
  int width() const { return right_ - left_ + 1; }

  // True when a table call of the browse succeeded; a failure is told.
  bool table(const core::Status& st) {
    if (st.code() == core::Status::Code::kCancelled) given_up_ = true;
    return told_if_failed(ctx_, st, "Bl`a`d bazy ", area_.alias());
  }

  // The last column that fits when `first` is the first one shown.
  int last_visible(int first) const {
    int used = 0, last = first;
    for (int i = first; i < static_cast<int>(columns_.size()); ++i) {
      int need = widths_[i] + (i > first ? static_cast<int>(col_sep_.size()) : 0);
      if (used + need > width() && i > first) break;
      used += need;
      last = i;
    }
    return last;
  }

  void draw() {
    // Scrolls columns so cur_col_ is on screen: leftward at once, rightward one column at a time
    // until it fits.
    if (cur_col_ < first_col_) first_col_ = cur_col_;
    while (cur_col_ > last_visible(first_col_)) ++first_col_;
    const int last = last_visible(first_col_);
    const ColourSet& set = ctx_.colour_set(ctx_.current_set());
    const screen::Attr normal = set[ColourSet::kNormal];
    screen::CellBuffer& cells = ctx_.screen().cells();
    cells.fill(top_, left_, bottom_, right_, ' ', normal);
    int col = left_;
    for (int i = first_col_; i <= last; ++i) {
      // Clipped to the space left, so a column wider than the box does not spill past right_.
      const int w = std::min(widths_[i], right_ - col + 1);
      if (i > first_col_) {
        for (int r = top_; r < top_ + head_rows_; ++r) put_separator(cells, r, col, col_sep_, normal);
        for (int r = data_top_; r <= bottom_; ++r) put_separator(cells, r, col, col_sep_, normal);
        if (!head_sep_.empty()) {
          // Under a column separator the heading line branches down.
          std::string joint(col_sep_.size(), head_sep_[0]);
          if (head_sep_.size() >= 2) joint[joint.size() / 2] = head_sep_[1];
          put_separator(cells, top_ + head_rows_, col, joint, normal);
        }
        col += static_cast<int>(col_sep_.size());
      }
      for (int h = 0; h < static_cast<int>(headings_[i].size()); ++h)
        cells.write(top_ + h, col, core::padr(headings_[i][h], w), normal);
      if (!head_sep_.empty())
        put_separator(cells, top_ + head_rows_, col, std::string(w, head_sep_[0]), normal);
      // Each column visits every page record and returns to the current one; a failed visit leaves
      // the remaining rows of that column blank.
      const uint32_t current = area_.recno();
      for (int r = 0; r < static_cast<int>(recnos_.size()); ++r) {
        if (!table(area_.go_to(recnos_[r]))) break;
        std::string text = xmerlo::transform(columns_[i].value(area_), columns_[i].picture, ctx_.code_page());
        screen::Attr attr = (r == cur_row_ && i == cur_col_) ? set[ColourSet::kActive] : normal;
        cells.write(data_top_ + r, col, core::padr(text, w), attr);
      }
      if (!table(area_.go_to(current))) return;
      col += widths_[i];
    }
  }

  BaseContext& ctx_;
  xbase::WorkArea& area_;
  int top_, left_, bottom_, right_;
  const std::vector<BrowseColumn>& columns_;
  std::string head_sep_, col_sep_;
  std::vector<std::vector<std::string>> headings_;
  std::vector<int> widths_;
  int head_rows_ = 0;
  int data_top_ = 0;
  int rows_ = 1;
  int cur_row_ = 0;
  int cur_col_ = 0;
  int first_col_ = 0;
  bool empty_ = false;
  bool given_up_ = false;
  std::vector<uint32_t> recnos_;
};

}  // namespace

// With no columns nothing is drawn and the user function is never called.
void E_DBEDIT(BaseContext& ctx, xbase::WorkArea& area, int top, int left, int bottom, int right,
              const std::vector<BrowseColumn>& columns, const BrowseUserFunction& user_function,
              std::string_view heading_separator, std::string_view column_separator) {
  if (columns.empty()) return;
  Browse b(ctx, area, top, left, bottom, right, columns, heading_separator, column_separator);
  screen::Screen& scr = ctx.screen();
  screen::ReadScope scope = screen::ReadScope::variable(scr, "");
  b.refresh();
  // The user function gets one idle (or empty) call at the start and after each key, but only once
  // no stuffed keys are waiting, so stuffed keystrokes are handled first.
  bool idle_due = true;
  auto answer = [&](int mode) {
    int a = user_function(mode);
    // kBrowseReread makes the browse reread and redraw its page before the answer is acted on.
    if (a == kBrowseReread) b.refresh();
    return a;
  };
  for (;;) {
    if (b.given_up()) return;
    if (idle_due && !scr.stuffed_pending()) {
      idle_due = false;
      if (answer(b.empty() ? kBrowseEmpty : kBrowseIdle) == kBrowseLeave) return;
      continue;
    }
    int k = scr.inkey(true);
    if (k == screen::key::kNone) continue;  // a stuffed CHR(0) clears LASTKEY only
    idle_due = true;
    // In an empty table every key is reported as kBrowseEmpty; move returns -1 for moves that need
    // no report.
    int mode = b.empty() ? kBrowseEmpty : (Browse::own_key(k) ? b.move(k) : kBrowseException);
    // The page is redrawn after every key, even one that reports nothing, and the refresh itself
    // may be given up, hence the check that follows.
    b.refresh();
    if (b.given_up()) return;
    if (mode >= 0 && answer(mode) == kBrowseLeave) return;
  }
}

}  // namespace xtarnvik
