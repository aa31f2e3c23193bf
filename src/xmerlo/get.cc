/*
 * Form fields that show and edit values read and written through each field's `get`/`set`
 * accessors, plus the form loop built on them. For each field, `read_fields` builds an `Editor`
 * from the accessor's value and feeds it keys until a leaving key arrives. It then stores the
 * typed value through `set`, runs the validity test, and moves on or stays. `show_get` reuses a
 * throwaway `Editor` only to format a field at rest. `make_get` wraps plain variables by
 * reference. `RANGECHECK` is a validity helper that shows the allowed range when a value falls
 * outside it.
 */
#include "xmerlo/get.h"

#include <algorithm>
#include <optional>

#include "core/ascii.h"
#include "screen/keys.h"
#include "xmerlo/picture.h"

namespace xmerlo {
namespace key = screen::key;

namespace {

// Codes 32–255 except DEL count as characters to type; lower codes and anything above 255 are
// editing or navigation keys.
bool printable(int k) { return k >= 32 && k <= 255 && k != 127; }

// The editing state of one field: a text buffer and a cursor. Numbers are
// typed like on a calculator (the first key replaces the value, the number
// is shown by the picture as it grows); dates are typed over DD.MM.YYYY;
// texts are typed over or into a buffer of the field's width.
class Editor {
 public:
  enum class Kind { kText, kNumber, kDate, kLogical };

  // The value's type chooses the kind; a value of another type becomes a date only if the picture
  // is a date picture, otherwise text. A text field's width comes from the template mask, else
  // `g.width`, else the value's length. If all of these give zero, the scroll width is used, so an
  // empty unsized text can still take typing.
  Editor(const Get& g, const xbase::Value& v, core::CodePage cp)
      : pic_(Picture::parse(g.picture)), cp_(cp) {
    switch (v.type()) {
      case xbase::ValueType::kNumeric: kind_ = Kind::kNumber; break;
      case xbase::ValueType::kDate: kind_ = Kind::kDate; break;
      case xbase::ValueType::kLogical: kind_ = Kind::kLogical; break;
      default: kind_ = pic_.date ? Kind::kDate : Kind::kText; break;
    }
    if (kind_ == Kind::kText) {
      if (!pic_.mask.empty()) width_ = static_cast<int>(pic_.mask.size());
      else if (g.width > 0) width_ = g.width;
      else width_ = static_cast<int>(v.is_nil() ? 0 : v.as_char().size());
      if (width_ == 0) width_ = pic_.scroll;
    }
    load(v);
  }

  // Resets the cursor and the first-key state as well as the contents. This lets a hot-key reload
  // or a refused value start editing afresh. A value of the wrong type loads as zero, an empty
  // date or false, and text is padded with spaces or cut to exactly `width_`.
  void load(const xbase::Value& v) {
    first_key_ = true;
    pos_ = 0;
    at_end_ = false;
    switch (kind_) {
      case Kind::kNumber:
        number_ = v.type() == xbase::ValueType::kNumeric ? v.as_numeric() : core::Decimal();
        typed_.clear();
        break;
      case Kind::kDate: {
        core::Date d = v.type() == xbase::ValueType::kDate ? v.as_date() : core::Date();
        buf_ = d.dmy();
        break;
      }
      case Kind::kLogical:
        flag_ = v.type() == xbase::ValueType::kLogical && v.as_logical();
        break;
      case Kind::kText: {
        std::string s = v.type() == xbase::ValueType::kChar ? v.as_char() : std::string();
        s.resize(static_cast<size_t>(width_), ' ');
        buf_ = s;
        break;
      }
    }
  }

  // The value typed; nullopt when it is not a value (an impossible date).
  std::optional<xbase::Value> value() const {
    switch (kind_) {
      case Kind::kNumber: return xbase::Value(number_);
      case Kind::kLogical: return xbase::Value(flag_);
      case Kind::kText: return xbase::Value(buf_);
      case Kind::kDate: {
        // A buffer of only spaces and dots is a blank date and is accepted as the empty date. Any
        // other text that `from_dmy` cannot read is refused.
        if (buf_.find_first_not_of(" .") == std::string::npos) return xbase::Value(core::Date());
        core::Date d = core::Date::from_dmy(buf_);
        if (d.is_empty()) return std::nullopt;
        return xbase::Value(d);
      }
    }
    return std::nullopt;
  }

  // What the field shows and where the cursor stands in it.
  std::string display() const {
    switch (kind_) {
      case Kind::kNumber: return transform_number(number_, pic_);
      case Kind::kLogical: return flag_ ? "T" : "N";
      case Kind::kDate: return buf_;
      case Kind::kText: {
        std::string shown = pic_.upper ? core::upper(buf_, cp_) : buf_;
        // Only a `scroll`-wide window of a wider buffer is shown, starting at `offset()`.
        if (pic_.scroll > 0 && pic_.scroll < width_) return shown.substr(offset(), pic_.scroll);
        return shown;
      }
    }
    return std::string();
  }
  int cursor() const {
    switch (kind_) {
      // A number is shown right-aligned by its picture, so the cursor sits on its last character.
      case Kind::kNumber: return std::max(0, static_cast<int>(display().size()) - 1);
      case Kind::kLogical: return 0;
      case Kind::kDate: return pos_;
      case Kind::kText: return pos_ - offset();
    }
    return 0;
  }

  // Back to the field's start, as after a refused value.
  void home() {
    pos_ = 0;
    at_end_ = false;
    first_key_ = true;
  }

  void handle(int k) {
    switch (kind_) {
      case Kind::kNumber: number_key(k); break;
      case Kind::kDate: date_key(k); break;
      case Kind::kLogical: logical_key(k); break;
      case Kind::kText: text_key(k); break;
    }
    // `kNone` leaves `first_key_` set, so only a real key ends the "first key replaces the value"
    // state.
    if (k != key::kNone) first_key_ = false;
  }

 private:
  // Scrolls just enough to keep the cursor in the window. For example, with width 20, scroll 8 and
  // pos 10: clamp(10-8+1, 0, 12) = 3. Columns 3..10 are shown, and the cursor lands on window
  // column 7, the last one.
  int offset() const {
    if (pic_.scroll <= 0 || pic_.scroll >= width_) return 0;
    return std::clamp(pos_ - pic_.scroll + 1, 0, width_ - pic_.scroll);
  }

  void number_key(int k) {
    // Without a numeric mask the limits are 18 integer digits and 2 decimals.
    const int int_max = pic_.numeric_mask() ? pic_.integer_digits() : 18;
    const int dec_max = pic_.numeric_mask() ? pic_.decimals() : 2;
    if (k == key::kBackspace) {
      // Backspace as the first key edits the loaded value rather than starting empty. `typed_`
      // starts from the value's text, so its last character is removed.
      if (first_key_) typed_ = number_.is_zero() ? "" : number_.to_string();
      if (!typed_.empty()) typed_.pop_back();
    } else if (k == key::kDel) {
      typed_.clear();
    } else if ((k >= '0' && k <= '9') || k == '.' || k == ',' || k == '-') {
      if (first_key_) typed_.clear();
      char c = k == ',' ? '.' : static_cast<char>(k);
      size_t dot = typed_.find('.');
      if (c == '-') {
        // A minus sign is taken only as the first character, and only when the picture has room
        // for it plus at least one digit.
        if (!typed_.empty() || int_max < 2) return;
      } else if (c == '.') {
        if (dot != std::string::npos || dec_max == 0) return;
      } else if (dot == std::string::npos) {
        // A minus sign takes a digit position of the picture: the value
        // with its sign must still fit, or the field would show asterisks.
        int digits = typed_.starts_with('-') ? 1 : 0;
        for (char ch : typed_) digits += (ch >= '0' && ch <= '9');
        // For example, with int_max 3 and `typed_` "-12", the count is 1+2 = 3, so a further digit
        // is refused.
        if (digits >= int_max) return;
      } else if (static_cast<int>(typed_.size() - dot - 1) >= dec_max) {
        return;
      }
      typed_ += c;
    } else {
      return;
    }
    // A lone "-" is parsed as zero. The result is rescaled to the picture's decimals, so typing
    // "12.5" with 2 decimals gives 12.50.
    auto parsed = core::Decimal::parse(typed_ == "-" ? "0" : typed_);
    number_ = parsed ? parsed->rescale(dec_max) : core::Decimal();
  }

  void date_key(int k) {
    // The buffer is DD.MM.YYYY: positions 0–9 with dots at 2 and 5. The cursor steps over dots and
    // is kept within 0..9.
    auto skip_dot = [&](int step) {
      while (pos_ >= 0 && pos_ < 10 && buf_[pos_] == '.') pos_ += step;
      pos_ = std::clamp(pos_, 0, 9);
    };
    if (k >= '0' && k <= '9') {
      skip_dot(1);
      buf_[pos_] = static_cast<char>(k);
      // After a digit on position 1, the cursor moves to 2, which is a dot, and so on to 3. On
      // position 9 it stays put.
      if (pos_ < 9) { ++pos_; skip_dot(1); }
    } else if (k == ' ') {
      skip_dot(1);
      buf_[pos_] = ' ';
      if (pos_ < 9) { ++pos_; skip_dot(1); }
    } else if (k == key::kLeft || k == key::kBackspace) {
      // Moving left also jumps back over a dot. Backspace then blanks the position it lands on.
      if (pos_ > 0) { --pos_; if (buf_[pos_] == '.') --pos_; }
      if (k == key::kBackspace) buf_[pos_] = ' ';
    } else if (k == key::kRight) {
      if (pos_ < 9) { ++pos_; skip_dot(1); }
    } else if (k == key::kHome) {
      pos_ = 0;
    } else if (k == key::kEnd) {
      pos_ = 9;
    } else if (k == key::kDel) {
      buf_[pos_] = ' ';
    }
  }

  void logical_key(int k) {
    if (k == 'T' || k == 't' || k == 'Y' || k == 'y') flag_ = true;
    if (k == 'N' || k == 'n' || k == 'F' || k == 'f') flag_ = false;
    if (k == ' ') flag_ = !flag_;
  }

  // The template character at the cursor limits what may be typed. '9' and '#' take digits and
  // space, '#' also takes signs, and 'A' takes letters of the code page and space. Other template
  // characters, and positions past the mask, take anything.
  bool accepts(int at, unsigned char ch) const {
    if (pic_.mask.empty() || at >= static_cast<int>(pic_.mask.size())) return true;
    char m = core::ascii_upper(pic_.mask[at]);
    if (m == '9' || m == '#') return (ch >= '0' && ch <= '9') || ch == ' ' || (m == '#' && (ch == '-' || ch == '+'));
    if (m == 'A') return core::is_alpha(ch, cp_) || ch == ' ';
    return true;
  }

  void text_key(int k) {
    if (width_ == 0) return;
    if (printable(k)) {
      unsigned char ch = static_cast<unsigned char>(k);
      if (!accepts(pos_, ch)) return;
      // A full field takes no more: the cursor stays on the last place, and
      // neither typing over it nor pushing a character off the end happens.
      if (at_end_) return;
      // Insert mode refuses a character when the last place is occupied, so nothing is pushed off
      // the end.
      if (insert_ && buf_.back() != ' ') return;
      // A '!' template character, or an upper-case picture, uppercases just this character in the
      // buffer.
      if (pic_.upper || (!pic_.mask.empty() && pos_ < static_cast<int>(pic_.mask.size()) && pic_.mask[pos_] == '!'))
        ch = core::to_upper(ch, cp_);
      if (insert_) {
        buf_.insert(buf_.begin() + pos_, static_cast<char>(ch));
        // The insert grows the buffer by one, and the resize drops the trailing space, keeping the
        // length at `width_`.
        buf_.resize(static_cast<size_t>(width_));
      } else {
        buf_[pos_] = static_cast<char>(ch);
      }
      if (pos_ < width_ - 1) ++pos_;
      else at_end_ = true;
      return;
    }
    if (at_end_ && k == key::kBackspace) {
      // Past the end, Backspace takes the last character back.
      buf_.back() = ' ';
      at_end_ = false;
      return;
    }
    // Any other key cancels the "full" state, so typing on the last place works again after
    // moving.
    at_end_ = false;
    if (k == key::kLeft) {
      if (pos_ > 0) --pos_;
    } else if (k == key::kRight) {
      if (pos_ < width_ - 1) ++pos_;
    } else if (k == key::kHome) {
      pos_ = 0;
    } else if (k == key::kEnd) {
      // With "ab   " (width 5), the last non-space is 1, so the cursor goes to 2. With all spaces,
      // npos cast to int gives -1, so it goes to 0. With "abcde" it goes to min(4, 5) = 4.
      int last = static_cast<int>(buf_.find_last_not_of(' '));
      pos_ = std::min(width_ - 1, last < 0 ? 0 : last + 1);
    } else if (k == key::kBackspace) {
      if (pos_ > 0) {
        --pos_;
        // Deleting shifts the tail left and pads with a space, keeping the buffer exactly `width_`
        // long.
        buf_.erase(buf_.begin() + pos_);
        buf_.push_back(' ');
      }
    } else if (k == key::kDel) {
      buf_.erase(buf_.begin() + pos_);
      buf_.push_back(' ');
    } else if (k == key::kIns) {
      insert_ = !insert_;
    }
  }

  Kind kind_ = Kind::kText;
  Picture pic_;
  core::CodePage cp_;
  int width_ = 0;
  std::string buf_;
  int pos_ = 0;
  bool first_key_ = true;
  bool insert_ = false;
  // Set only by typing on the last place, which is why the pos_ < width_ - 1 check is needed.
  bool at_end_ = false;  // a character was typed on the last place
  bool flag_ = false;
  core::Decimal number_;
  std::string typed_;
};

void draw(SystemContext& ctx, const Get& g, const std::string& text, screen::Attr attr) {
  ctx.screen().write(g.row, g.col, text, attr);
}

// A field without a `when` test is always editable.
bool editable(const Get& g) { return !g.when || g.when(); }

enum class Leave { kNext, kPrevious, kAccept, kAbandon };

Leave leave_kind(int k) {
  switch (k) {
    case key::kEnter:
    case key::kDown:
    case key::kTab:
      return Leave::kNext;
    case key::kUp:
    case key::kShiftTab:
      return Leave::kPrevious;
    case key::kCtrlW:
    case key::kPgDn:
    case key::kCtrlEnter:
      return Leave::kAccept;
    case key::kEsc:
      return Leave::kAbandon;
    default:
      // Keys that do not leave the field map to -1, which `read_fields` tests for before casting
      // back.
      return static_cast<Leave>(-1);
  }
}

}  // namespace

namespace {

// A field on a plain variable: `to` turns the variable into the field's
// value, `from` the value typed back into the variable.
template <typename T, typename To, typename From>
Get variable_get(int row, int col, T& value, std::string picture, std::string name, To to, From from) {
  Get g;
  g.row = row;
  g.col = col;
  g.picture = std::move(picture);
  g.name = std::move(name);
  // Both lambdas hold the variable by reference, so the variable must outlive every call through
  // `get` and `set`.
  g.get = [&value, to] { return to(value); };
  g.set = [&value, from](const xbase::Value& v) { value = from(v); };
  return g;
}

}  // namespace

Get make_get(int row, int col, std::string& value, std::string picture, std::string name) {
  return variable_get(row, col, value, std::move(picture), std::move(name),
                      [](const std::string& x) { return xbase::Value(x); },
                      [](const xbase::Value& v) { return v.as_char(); });
}

Get make_get(int row, int col, core::Decimal& value, std::string picture, std::string name) {
  return variable_get(row, col, value, std::move(picture), std::move(name),
                      [](const core::Decimal& x) { return xbase::Value(x); },
                      [](const xbase::Value& v) { return v.as_numeric(); });
}

Get make_get(int row, int col, core::Date& value, std::string picture, std::string name) {
  return variable_get(row, col, value, std::move(picture), std::move(name),
                      [](const core::Date& x) { return xbase::Value(x); },
                      [](const xbase::Value& v) { return v.as_date(); });
}

Get make_get(int row, int col, int& value, std::string picture, std::string name) {
  return variable_get(row, col, value, std::move(picture), std::move(name),
                      [](int x) { return xbase::Value(core::Decimal::from_int(x)); },
                      [](const xbase::Value& v) { return static_cast<int>(v.as_numeric().to_int64()); });
}

Get make_get(int row, int col, bool& value, std::string picture, std::string name) {
  return variable_get(row, col, value, std::move(picture), std::move(name),
                      [](bool x) { return xbase::Value(x); },
                      [](const xbase::Value& v) { return v.as_logical(); });
}

void show_get(SystemContext& ctx, const Get& g) {
  // A temporary editor is used only to format the value as the field would show it.
  Editor e(g, g.get(), ctx.code_page());
  draw(ctx, g, e.display(), ctx.field_colours().normal);
}

namespace {

// Installs a callback to run after hot keys and puts back the previous one on destruction. Each
// field's edit therefore has its own reload, and nesting restores the outer one.
class AfterHotKey {
 public:
  AfterHotKey(screen::Screen& s, std::function<void()> f) : s_(s), previous_(s.set_after_hot_key(std::move(f))) {}
  ~AfterHotKey() { s_.set_after_hot_key(std::move(previous_)); }
  AfterHotKey(const AfterHotKey&) = delete;
  AfterHotKey& operator=(const AfterHotKey&) = delete;

 private:
  screen::Screen& s_;
  std::function<void()> previous_;
};

// One pass of the form; `exit_at_edges` lets Up on the first field and Down
// on the last leave it (the single-field editor of the base library).
bool read_fields(SystemContext& ctx, GetList& fields, bool exit_at_edges) {
  screen::Screen& scr = ctx.screen();
  for (const Get& g : fields) show_get(ctx, g);
  const int n = static_cast<int>(fields.size());
  auto next_editable = [&](int from, int step) {
    // Scans from `from` in direction `step`, returning the first field whose `when` allows
    // editing, or -1.
    for (int i = from; i >= 0 && i < n; i += step)
      if (editable(fields[i])) return i;
    return -1;
  };
  int i = next_editable(0, 1);
  // With no editable field at all, the form counts as accepted at once.
  if (i < 0) return true;
  const bool cursor_was = scr.cursor().visible;
  for (;;) {
    Get& g = fields[i];
    xbase::Value loaded = g.get();
    // Kept to restore the field on Esc, even after refused values were already written through
    // `set`.
    const xbase::Value original = loaded;
    Editor ed(g, loaded, ctx.code_page());
    screen::ReadScope scope = screen::ReadScope::variable(scr, g.name);
    // A hot key may change the value under the field: show it at once.
    auto reload = [&] {
      xbase::Value now = g.get();
      // `loaded` tracks what the editor was loaded from, so only a change made outside the editor
      // reloads it.
      if (now == loaded) return;
      loaded = now;
      ed.load(now);
      draw(ctx, g, ed.display(), ctx.field_colours().active);
      scr.set_cursor(g.row, g.col + ed.cursor());
    };
    AfterHotKey after(scr, reload);
    int next = i;
    for (;;) {
      draw(ctx, g, ed.display(), ctx.field_colours().active);
      scr.set_cursor(g.row, g.col + ed.cursor());
      scr.show_cursor(true);
      int k = scr.inkey(true);
      ctx.clear_notice();
      reload();
      // The screen may ask certain keys to act like Esc, for example a close request; those
      // abandon regardless of `leave_kind`.
      int lk = static_cast<int>(scr.leaves_like_esc(k) ? Leave::kAbandon : leave_kind(k));
      if (lk < 0) {
        ed.handle(k);
        continue;
      }
      Leave how = static_cast<Leave>(lk);
      if (how == Leave::kAbandon) {
        // The field is undone, also when a refused value was already stored.
        if (!(g.get() == original)) g.set(original);
        show_get(ctx, g);
        scr.show_cursor(cursor_was);
        return false;
      }
      std::optional<xbase::Value> v = ed.value();
      // An impossible date shows a notice and sends the cursor home, keeping what was typed.
      if (!v) {
        ctx.show_notice(" Niepoprawna data ");
        ed.home();
        continue;
      }
      g.set(*v);
      // Recording the stored value stops the next `reload` from treating the program's own store
      // as a hot-key change.
      loaded = *v;
      if (g.valid && !g.valid(*v)) {
        // The value stays stored through `set` even though it was refused.
        ed.load(*v);  // the next key typed replaces the refused value
        continue;
      }
      show_get(ctx, g);
      if (how == Leave::kAccept) {
        scr.show_cursor(cursor_was);
        return true;
      }
      if (how == Leave::kNext) {
        next = next_editable(i + 1, 1);
        if (next < 0) {
          // Past the last field, Enter accepts the form, while Down or Tab stays on the field
          // unless `exit_at_edges` is set.
          if (k == key::kEnter || exit_at_edges) {
            scr.show_cursor(cursor_was);
            return true;
          }
          next = i;
        }
      } else {
        next = next_editable(i - 1, -1);
        if (next < 0) {
          if (exit_at_edges) {
            scr.show_cursor(cursor_was);
            return true;
          }
          // Up on the first editable field stays put unless `exit_at_edges` is set.
          next = i;
        }
      }
      break;
    }
    i = next;
  }
}

}  // namespace

bool READMODAL(SystemContext& ctx, GetList& fields) { return read_fields(ctx, fields, false); }

bool read_single(SystemContext& ctx, Get& field) {
  // A one-field list is edited with edge exits on, so Up and Down end the read.
  GetList one{field};
  return read_fields(ctx, one, true);
}

namespace {

// Returns negative, zero or positive. Values of different types, or of types not listed, compare
// as 0, so they pass both bounds of `RANGECHECK`.
int compare(const xbase::Value& a, const xbase::Value& b) {
  if (a.type() != b.type()) return 0;
  switch (a.type()) {
    case xbase::ValueType::kNumeric: return a.as_numeric() < b.as_numeric() ? -1 : (b.as_numeric() < a.as_numeric() ? 1 : 0);
    case xbase::ValueType::kDate: return a.as_date() < b.as_date() ? -1 : (b.as_date() < a.as_date() ? 1 : 0);
    case xbase::ValueType::kChar: return a.as_char().compare(b.as_char());
    case xbase::ValueType::kLogical: return static_cast<int>(a.as_logical()) - static_cast<int>(b.as_logical());
    default: return 0;
  }
}

}  // namespace

bool RANGECHECK(SystemContext& ctx, const xbase::Value& value, const xbase::Value& low,
                const xbase::Value& high) {
  // The bounds are inclusive on both ends.
  if (compare(value, low) >= 0 && compare(value, high) <= 0) return true;
  // Both bounds are formatted with an empty picture.
  ctx.show_notice(" Zakres: " + transform(low, "") + " - " + transform(high, "") + " ");
  return false;
}

bool RANGECHECK(SystemContext& ctx, int64_t value, int64_t low, int64_t high) {
  return RANGECHECK(ctx, xbase::Value(core::Decimal::from_int(value)),
                    xbase::Value(core::Decimal::from_int(low)), xbase::Value(core::Decimal::from_int(high)));
}

}  // namespace xmerlo
