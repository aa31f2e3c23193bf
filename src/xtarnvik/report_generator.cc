/*
 * Builds a column report over a table's records and sends it to an output device. GENERUJ decodes
 * the default column choice with chosen_columns, lets the user change it in choose_columns and has
 * the device chosen. It then builds the whole text with report_text before opening the device.
 * report_text parses each column's type string, lays out the headings, formats each record's cells
 * while summing the totalled columns, and ends with a rule and a sum line.
 */
#include "xtarnvik/report_generator.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "core/codepage.h"
#include "core/decimal.h"
#include "core/text.h"
#include "core/wrap.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/read_holds.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace {

enum class Kind { kDate, kText, kNumber, kEntryKind };

// width counts shown characters; total marks a column that is summed into the sum line and left
// blank where zero.
struct ColumnType {
  Kind kind = Kind::kText;
  int width = 10;
  int decimals = 0;
  bool total = false;
};

// Skips blanks, reads decimal digits from i and leaves i just after them; answers -1 when no digit
// follows, which callers clamp.
int digits_at(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
  int n = 0;
  bool any = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    n = n * 10 + (s[i] - '0');
    ++i;
    any = true;
  }
  return any ? n : -1;
}

// The kind letter is the type string's second character, and its number starts at the third.
// Examples: "1d" is a date of width 10; "1c30" is text of width 30; "1c" gives text of width 1;
// "1c80" gives text of width 60.
ColumnType parse_type(std::string_view t, const std::vector<std::string>& kinds, core::CodePage cp) {
  ColumnType c;
  if (t.size() < 2) return c;
  size_t i = 2;
  switch (t[1]) {
    case 'd':
      c.kind = Kind::kDate;
      c.width = 10;
      break;
    case 'c': {
      c.kind = Kind::kText;
      const int n = digits_at(t, i);
      c.width = std::clamp(n, 1, 60);
      break;
    }
    case 's': {
      c.kind = Kind::kEntryKind;
      c.width = 1;
      // Each kind entry is a code letter followed by its name, so the column is as wide as the
      // longest converted name.
      for (const std::string& k : kinds) {
        c.width = std::max(c.width, int(core::polish(k, cp).size()) - 1);
      }
      break;
    }
    case 'n': {
      c.kind = Kind::kNumber;
      const std::string_view rest = t.substr(2);
      if (!rest.empty() && rest.front() == ' ') {
        // "1n 5 ;$": a whole number of the given width.
        c.width = std::max(1, digits_at(t, i));
      } else {
        // "1n122": the first two digits the width, the rest the decimals.
        const std::string digits(rest.substr(0, std::min<size_t>(rest.size(), 3)));
        // Example: "1n122" gives width 12, 2 decimals and a total; "1n12" gives width 12 with no
        // decimals and no total; "1n1" falls back to width 12.
        c.width = digits.size() >= 2 ? std::stoi(digits.substr(0, 2)) : 12;
        c.decimals = digits.size() >= 3 ? digits[2] - '0' : 0;
        c.total = c.decimals > 0;
      }
      break;
    }
    default:
      break;
  }
  return c;
}

std::string number_picture(int width, int decimals) {
  // Builds the picture right to left. A blank goes before every third digit only when at least two
  // more positions remain, so the picture never starts with a blank. Width 12 with 2 decimals:
  // whole is 9, giving "9 999 999", then ".99", 12 characters in all. A whole of 4 gives "9999".
  const int whole = decimals > 0 ? width - decimals - 1 : width;
  std::string p;
  int digits = 0;
  while (int(p.size()) < whole) {
    if (digits > 0 && digits % 3 == 0 && int(p.size()) + 1 < whole) p.insert(p.begin(), ' ');
    p.insert(p.begin(), '9');
    ++digits;
  }
  if (decimals > 0) p += "." + std::string(size_t(decimals), '9');
  return p;
}

std::string fit(std::string_view s, int width) { return core::padr(s, width); }

std::string cell(const ColumnType& c, const xbase::Value& v, const std::vector<std::string>& kinds,
                 core::CodePage cp) {
  switch (c.kind) {
    case Kind::kDate:
      return v.is_nil() ? std::string(10, ' ') : fit(v.as_date().dmy(), 10);
    case Kind::kNumber: {
      const core::Decimal d = v.is_nil() ? core::Decimal() : v.as_numeric();
      // Zero in a totalled column is left blank, and nil counts as zero.
      if (d.is_zero() && c.total) return std::string(size_t(c.width), ' ');
      return core::padl(E_TRANSFOR(d, number_picture(c.width, c.decimals)), c.width);
    }
    case Kind::kEntryKind: {
      const std::string letter = v.is_nil() ? std::string() : v.as_char();
      for (const std::string& k : kinds) {
        // The one-letter value is matched against each kind's code letter; a value that matches
        // none is shown as the letter itself.
        if (!k.empty() && letter.size() == 1 && k[0] == letter[0]) {
          return fit(core::polish(k.substr(1), cp), c.width);
        }
      }
      return fit(letter, c.width);
    }
    case Kind::kText:
    default:
      return fit(v.is_nil() ? std::string() : v.as_char(), c.width);
  }
}

// A title broken into three heading lines of `width` (words wrapped,
// blanks between them collapsed, a word longer than the width cut).
std::array<std::string, 3> heading(std::string_view text, int width) {
  // A unit stays with its number ("3.00 %").
  std::string glued(text);
  // Each " %" is replaced by a marker byte so the wrap keeps the unit on its number's line; the
  // blank comes back after wrapping.
  for (size_t at = glued.find(" %"); at != std::string::npos; at = glued.find(" %", at)) glued[at] = '\x01';
  std::array<std::string, 3> out;
  const std::vector<std::string> lines =
      core::wrap_words(glued, size_t(std::max(width, 0)), {.cut_long_words = true, .max_lines = out.size()});
  // Lines past the third are dropped by max_lines; missing ones come out as blanks of the width.
  for (size_t k = 0; k < out.size(); ++k) {
    std::string l = k < lines.size() ? lines[k] : std::string();
    std::replace(l.begin(), l.end(), '\x01', ' ');
    out[k] = fit(l, width);
  }
  return out;
}

// The column choice: the catalogue with the positions; Space takes a
// column in (at the end) or out, Enter or Ctrl+W accepts, Esc leaves.
std::optional<std::vector<int>> choose_columns(BaseContext& ctx, const ReportRequest& r,
                                               std::vector<int> chosen) {
  const int count = int(r.titles.size());
  if (count == 0) return std::nullopt;
  constexpr int kTop = 4, kBottom = 20, kLeft = 8, kRight = 71;
  constexpr int kRows = kBottom - kTop - 1;
  const WindowHandle w = _ROZWIN(ctx, kStyleDialog, kTop, kLeft, kBottom, kRight, "Kolumny raportu", 0);
  STATLINE(ctx, "Spacja-wybo`r kolumny, Enter/Ctrl_W-Raport, Esc-Rezygnacja");
  int current = 0;
  int first = 0;
  std::optional<std::vector<int>> result;
  for (;;) {
    // Scrolls just enough to keep the current row inside the 15 visible rows.
    if (current < first) first = current;
    if (current >= first + kRows) first = current - kRows + 1;
    for (int row = 0; row < kRows; ++row) {
      const int i = first + row;
      std::string line;
      if (i < count) {
        const auto at = std::find(chosen.begin(), chosen.end(), i);
        // A chosen column shows its 1-based place in the report's order; taking one out renumbers
        // the columns after it.
        const std::string pos = at == chosen.end() ? "   " : core::str(int64_t(at - chosen.begin() + 1), 3);
        line = std::string(i == current ? ">" : " ") + pos + " " + xmerlo::_P(ctx, r.titles[size_t(i)]);
      }
      SAY(ctx, kTop + 1 + row, kLeft + 1, core::padr(line, kRight - kLeft - 1));
    }
    const int key = INKEY(ctx, true);
    if (key == screen::key::kEsc) break;
    if (key == screen::key::kEnter || key == screen::key::kCtrlW) {
      // Enter with no column chosen is ignored and the list stays open.
      if (!chosen.empty()) {
        result = chosen;
        break;
      }
      continue;
    }
    if (key == screen::key::kUp && current > 0) --current;
    if (key == screen::key::kDown && current + 1 < count) ++current;
    if (key == screen::key::kHome) current = 0;
    if (key == screen::key::kEnd) current = count - 1;
    if (key == ' ') {
      const auto at = std::find(chosen.begin(), chosen.end(), current);
      if (at == chosen.end()) {
        chosen.push_back(current);
      } else {
        chosen.erase(at);
      }
    }
  }
  STATLINE(ctx, -1);
  ZWIN(ctx, w);
  return result;
}

}  // namespace

std::vector<int> chosen_columns(std::string_view choice, int count) {
  std::vector<std::pair<int, int>> by_position;
  // Each column has a three-character field in the choice; reading stops at count, or where the
  // string has no whole field left.
  for (int n = 0; n < count && size_t(n) * 3 + 3 <= choice.size(); ++n) {
    const std::string field(core::alltrim(choice.substr(size_t(n) * 3, 3)));
    int pos = 0;
    // Any non-digit drives pos negative, and later digits cannot bring it above zero, so such a
    // field leaves the column out, as a blank or zero field does.
    for (char c : field) pos = std::isdigit(static_cast<unsigned char>(c)) ? pos * 10 + (c - '0') : -1;
    if (pos > 0) by_position.push_back({pos, n});
  }
  // Example: "  2  1   " for columns 0, 1 and 2 gives the pairs (2,0) and (1,1), so the report
  // shows column 1 then column 0; equal positions go in column order.
  std::stable_sort(by_position.begin(), by_position.end());
  std::vector<int> out;
  for (const auto& p : by_position) out.push_back(p.second);
  return out;
}

core::Result<ReportText> report_text(const ReportRequest& r, const std::vector<int>& columns,
                                     xbase::WorkArea& area, core::CodePage cp) {
  ReportText out;
  std::vector<ColumnType> types;
  for (int c : columns) types.push_back(parse_type(r.types[size_t(c)], r.kinds, cp));
  // The title lines: the first, then the other two on one line, so that
  // three heading lines fit the six lines of a page's title.
  out.page_title[0] = !r.title_lines.empty() ? r.title_lines[0] : "";
  std::string second;
  for (size_t i = 1; i < r.title_lines.size() && i < 3; ++i) {
    second += (second.empty() ? "" : "   ") + r.title_lines[i];
  }
  out.page_title[1] = second;
  std::array<std::string, 3> h;
  std::string rule;
  for (size_t i = 0; i < columns.size(); ++i) {
    // Widths count the letters as shown: the 7-bit notation is converted.
    const auto lines = heading(core::polish(r.titles[size_t(columns[i])], cp), types[i].width);
    const std::string sep = i == 0 ? "" : " ";
    for (size_t n = 0; n < h.size(); ++n) h[n] += sep + lines[n];
    rule += sep + std::string(size_t(types[i].width), '-');
  }
  for (size_t n = 0; n < h.size(); ++n) out.page_title[2 + n] = std::string(core::rtrim(h[n]));
  out.page_title[5] = rule;

  std::vector<core::Decimal> totals(columns.size());
  // Only the first order of the request is set; it decides the sequence that the walk and the
  // start key use.
  if (!r.orders.empty()) {
    if (core::Status st = area.set_order(r.orders.front()()); !st) return st;
  }
  const std::string key = r.start_key ? r.start_key() : std::string();
  core::Status positioned;
  // An empty start key starts from the first record; otherwise a soft seek puts the area on the
  // first key not below it.
  if (key.empty()) {
    positioned = area.go_top();
  } else {
    positioned = area.seek(xbase::Value(key), xbase::SeekMode::kSoft).status();
  }
  if (!positioned) return positioned;
  // The records of the report follow one another from the start key on:
  // the first one that does not belong ends the read.
  const core::Status read = walk_in_read_holds(area, [&]() -> core::Result<bool> {
    // The first record outside the report answers false, which ends the walk.
    if (r.member && !r.member(area)) return false;
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      const xbase::Value v = r.values[size_t(columns[i])](area);
      // Only non-nil values are added to a column's total.
      if (types[i].total && !v.is_nil()) totals[i] += v.as_numeric();
      line += (i == 0 ? "" : " ") + cell(types[i], v, r.kinds, cp);
    }
    out.body.push_back(std::string(core::rtrim(line)));
    // The step moves the area itself, as walk_in_read_holds requires.
    if (core::Status st = area.skip(1); !st) return st;
    return true;
  });
  if (!read) return read;
  std::string sum_line;
  for (size_t i = 0; i < columns.size(); ++i) {
    std::string c;
    if (types[i].total) {
      c = core::padl(E_TRANSFOR(totals[i], number_picture(types[i].width, types[i].decimals)),
                     types[i].width);
    } else {
      c = std::string(size_t(types[i].width), ' ');
    }
    sum_line += (i == 0 ? "" : " ") + c;
  }
  const std::string label = "Razem:";
  // The label overwrites the first column's opening six characters only when that column is not
  // totalled and is at least six wide.
  if (!columns.empty() && !types[0].total && types[0].width >= int(label.size())) {
    sum_line.replace(0, label.size(), label);
  }
  out.body.push_back(rule);
  out.body.push_back(std::string(core::rtrim(sum_line)));
  return out;
}

void GENERUJ(BaseContext& ctx, xbase::WorkArea& area, const ReportRequest& r, DeviceValues& dev) {
  // Columns past the end of the shortest of the three parallel lists are not offered.
  const int count = int(std::min({r.values.size(), r.types.size(), r.titles.size()}));
  auto chosen = choose_columns(ctx, r, chosen_columns(r.default_choice, count));
  if (!chosen) return;
  // An empty file name, or "zazidov", is replaced by "raport_" and the letters and digits of the
  // extension: ".zus" gives "raport_zus".
  if (dev.rap_file.empty() || dev.rap_file == "zazidov") {
    std::string ext;
    for (char c : r.extension) if (std::isalnum(static_cast<unsigned char>(c))) ext += c;
    dev.rap_file = "raport_" + ext;
  }
  WYB_URZ(ctx, dev);
  // A device number outside kDevScreen to kDevPrinter ends the report without output.
  if (dev.urzadzenie < kDevScreen || dev.urzadzenie > kDevPrinter) return;
  // The lines are read before the device opens: a register that cannot be
  // read is told, and no part of the report goes out as if it were whole.
  const WindowHandle wait = KOM4(ctx, "przygotowanie raportu ...");
  const core::Result<ReportText> text = report_text(r, *chosen, area, dev.settings.p_pol);
  ZWIN(ctx, wait);
  // told_if_unread tells the user about a failed read, and the report then stops before the device
  // opens.
  if (!told_if_unread(ctx, area, text.status())) return;
  if (!DEV_OPEN(ctx, dev)) return;
  dev.dev_tytul = text->page_title;
  for (const std::string& line : text->body) DEV_LINIA(dev, line);
  DEV_CLOSE(ctx, dev);
}

}  // namespace xtarnvik
