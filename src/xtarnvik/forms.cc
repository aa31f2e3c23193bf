/*
 * Gives hand-made forms their one-field editors and in-place choosers. Each READ_PAR overload goes
 * through read_value, which builds an xmerlo Get from the value and its picture, attaches the
 * validity test and returns read_single's answer. WYBOR_OP steps through texts or yes/no in place
 * with choose_in_place and then redraws the result with show_choice in the colour of fields not
 * being edited. show_par shows values the same way through show_get. A form calls INC_OPCJE after
 * each field, and it acts on the key that ended that field.
 */
#include "xtarnvik/forms.h"

#include <algorithm>

#include "core/text.h"
#include "screen/keys.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace key = screen::key;

namespace {

template <typename T>
bool read_value(BaseContext& ctx, int row, int col, T& value, std::string_view picture, Validity valid) {
  xmerlo::Get g = xmerlo::make_get(row, col, value, std::string(picture));
  g.valid = std::move(valid);
  return xmerlo::read_single(ctx, g);
}

// Index 0 means true and index 1 false; both texts have the same width, so a redraw fully covers
// the previous one.
const std::vector<std::string> kYesNo{" Tak ", " Nie "};

// The keys that end a choice and keep the choice shown at that moment.
bool leaves_field(int k) {
  return k == key::kEnter || k == key::kUp || k == key::kDown || k == key::kTab ||
         k == key::kShiftTab || k == key::kCtrlW || k == key::kPgDn || k == key::kEsc;
}

// Shows the choice `current` (0-based) of `texts` in place and lets the user
// step through them; returns the choice, or nullopt after Esc.
std::optional<int> choose_in_place(BaseContext& ctx, int row, int col,
                                   const std::vector<std::string>& texts, int current) {
  // `texts` must not be empty: the steps below take the remainder by n. WYBOR_OP returns early on
  // an empty list, and kYesNo has two entries.
  const int n = static_cast<int>(texts.size());
  int width = 0;
  // Every text is padded to the widest one, so a shorter text covers a longer one drawn before it.
  for (const std::string& t : texts) width = std::max(width, static_cast<int>(t.size()));
  screen::Screen& scr = ctx.screen();
  const xmerlo::FieldColours colours = ctx.field_colours();
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  // The form's status line says how the form is confirmed; a choice's own
  // keys are named while it waits.
  STATLINE(ctx, kChoiceKeys);
  screen::ReadScope scope = screen::ReadScope::variable(scr, "");
  std::optional<int> result;
  for (;;) {
    scr.write(row, col, core::padr(texts[current], width), colours.active);
    int k = scr.inkey(true);
    // This is checked first; `result` stays empty and the caller keeps its value.
    if (scr.leaves_like_esc(k)) break;
    if (leaves_field(k)) { result = current; break; }
    // The steps wrap: with n 3, Right from 2 gives 0 and Left from 0 gives (0 + 2) % 3 = 2. A
    // digit above n is not a pick and falls through to the letter search.
    if (k == key::kRight || k == ' ' || k == '+') current = (current + 1) % n;
    else if (k == key::kLeft || k == '-') current = (current + n - 1) % n;
    else if (k >= '1' && k <= '9' && k - '0' <= n) current = k - '1';
    else if (k > 32 && k <= 255) {
      // The search starts at the next choice and comes back to the current one last, so the same
      // letter again moves to the next text with that letter. Leading blanks are skipped: with
      // kYesNo, 'n' picks " Nie ".
      int letter = core::to_upper(static_cast<unsigned char>(k), ctx.code_page());
      for (int i = 1; i <= n; ++i) {
        int idx = (current + i) % n;
        const std::string& t = texts[idx];
        size_t p = t.find_first_not_of(' ');
        if (p != std::string::npos && core::to_upper(static_cast<unsigned char>(t[p]), ctx.code_page()) == letter) {
          current = idx;
          break;
        }
      }
    }
  }
  STATLINE(ctx, -1);
  scr.show_cursor(cursor);
  return result;
}

}  // namespace

bool READ_PAR(BaseContext& ctx, int row, int col, std::string& value, std::string_view picture, Validity valid) {
  return read_value(ctx, row, col, value, picture, std::move(valid));
}
bool READ_PAR(BaseContext& ctx, int row, int col, core::Decimal& value, std::string_view picture, Validity valid) {
  return read_value(ctx, row, col, value, picture, std::move(valid));
}
bool READ_PAR(BaseContext& ctx, int row, int col, core::Date& value, std::string_view picture, Validity valid) {
  return read_value(ctx, row, col, value, picture, std::move(valid));
}
bool READ_PAR(BaseContext& ctx, int row, int col, int& value, std::string_view picture, Validity valid) {
  return read_value(ctx, row, col, value, picture, std::move(valid));
}
bool READ_PAR(BaseContext& ctx, xmerlo::Get field) { return xmerlo::read_single(ctx, field); }

void WYBOR_OP(BaseContext& ctx, int row, int col, int& value, const std::vector<std::string>& raw_items) {
  if (raw_items.empty()) return;
  std::vector<std::string> items;
  for (const std::string& t : raw_items) items.push_back(xmerlo::_P(ctx, t));
  const int n = static_cast<int>(items.size());
  // A value outside 1..n starts the chooser on the first text.
  int start = (value >= 1 && value <= n) ? value - 1 : 0;
  std::optional<int> chosen = choose_in_place(ctx, row, col, items, start);
  // The result is stored 1-based; after Esc the value is left as it was.
  if (chosen) value = *chosen + 1;
  // Runs whether or not a choice was made, so the field always ends in the colour of fields not
  // being edited.
  show_choice(ctx, row, col, value, items);
}

void WYBOR_OP(BaseContext& ctx, int row, int col, bool& value) {
  std::optional<int> chosen = choose_in_place(ctx, row, col, kYesNo, value ? 0 : 1);
  if (chosen) value = *chosen == 0;
  show_choice(ctx, row, col, value);
}

void show_choice(BaseContext& ctx, int row, int col, int value, const std::vector<std::string>& raw_items) {
  if (raw_items.empty()) return;
  std::vector<std::string> items;
  for (const std::string& t : raw_items) items.push_back(xmerlo::_P(ctx, t));
  const int n = static_cast<int>(items.size());
  int width = 0;
  for (const std::string& t : items) width = std::max(width, static_cast<int>(t.size()));
  // An out-of-range value shows the first text, the same fallback WYBOR_OP uses.
  const int shown = (value >= 1 && value <= n) ? value - 1 : 0;
  ctx.screen().write(row, col, core::padr(items[size_t(shown)], width), ctx.field_colours().normal);
}

void show_choice(BaseContext& ctx, int row, int col, bool value) {
  ctx.screen().write(row, col, kYesNo[value ? 0 : 1], ctx.field_colours().normal);
}

namespace {

template <typename T>
void show_value(BaseContext& ctx, int row, int col, T value, std::string_view picture) {
  xmerlo::show_get(ctx, xmerlo::make_get(row, col, value, std::string(picture)));
}

}  // namespace

void show_par(BaseContext& ctx, int row, int col, const std::string& value, std::string_view picture) {
  show_value(ctx, row, col, value, picture);
}
void show_par(BaseContext& ctx, int row, int col, const core::Decimal& value, std::string_view picture) {
  show_value(ctx, row, col, value, picture);
}
void show_par(BaseContext& ctx, int row, int col, const core::Date& value, std::string_view picture) {
  show_value(ctx, row, col, value, picture);
}
void show_par(BaseContext& ctx, int row, int col, int value, std::string_view picture) {
  show_value(ctx, row, col, value, picture);
}

// Reads the key from the screen, so it must be called right after the field editor. For example,
// with count 3 and field 3, Enter with mode 3 answers true; with any other mode it sets field to 1
// and answers false. Keys not handled here leave `field` unchanged.
bool INC_OPCJE(BaseContext& ctx, int& field, int count, int mode) {
  const int k = ctx.screen().last_key();
  if (k == key::kEsc || k == key::kCtrlW || k == key::kPgDn) return true;
  if (k == key::kUp || k == key::kShiftTab) {
    if (field > 1) --field;
    return false;
  }
  if (k == key::kEnter || k == key::kDown || k == key::kTab) {
    if (field < count) {
      ++field;
      return false;
    }
    // With mode 3, Down or Tab on the last field answers false and leaves `field` where it is.
    if (mode == 3) return k == key::kEnter;
    field = 1;
    return false;
  }
  return false;
}

}  // namespace xtarnvik
