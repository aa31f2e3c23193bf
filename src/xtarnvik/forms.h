// Hand-made forms: one field at a time (READ_PAR, WYBOR_OP) and the field
// stepper INC_OPCJE that moves between them by the key that ended a field.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "xbase/format/value.h"
#include "xmerlo/get.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

using Validity = std::function<bool(const xbase::Value&)>;

// READ_PAR: edits one value at (row, col) by the picture, with an optional
// validity test. The field is left by Enter, Up, Down, Tab, Ctrl+W, PgDn
// (after the test) or Esc (value as before); LASTKEY() tells which.
// Returns false after Esc.
bool READ_PAR(BaseContext& ctx, int row, int col, std::string& value, std::string_view picture,
              Validity valid = {});
bool READ_PAR(BaseContext& ctx, int row, int col, core::Decimal& value, std::string_view picture,
              Validity valid = {});
bool READ_PAR(BaseContext& ctx, int row, int col, core::Date& value, std::string_view picture,
              Validity valid = {});
bool READ_PAR(BaseContext& ctx, int row, int col, int& value, std::string_view picture,
              Validity valid = {});
// Any field (a record field through accessors).
bool READ_PAR(BaseContext& ctx, xmerlo::Get field);

// WYBOR_OP with texts: `value` is the number (1-based) of the chosen text;
// without texts: a yes/no choice on a logical value. Shown in place at
// (row, col): Left/Right/Space/+/- step through the choices, a digit or the
// first letter picks one; the chooser is left like a field (Enter, Up, Down,
// Tab, Ctrl+W, PgDn; Esc keeps the value as it was). Texts are shown
// through _P (converted text passes unchanged).
void WYBOR_OP(BaseContext& ctx, int row, int col, int& value,
              const std::vector<std::string>& items);
void WYBOR_OP(BaseContext& ctx, int row, int col, bool& value);

// A field's value shown where its editor will stand, in the colour of
// fields not being edited, as a form shows every value when it opens.
void show_par(BaseContext& ctx, int row, int col, const std::string& value, std::string_view picture);
void show_par(BaseContext& ctx, int row, int col, const core::Decimal& value, std::string_view picture);
void show_par(BaseContext& ctx, int row, int col, const core::Date& value, std::string_view picture);
void show_par(BaseContext& ctx, int row, int col, int value, std::string_view picture);
// The chosen text of a WYBOR_OP, shown the same way.
void show_choice(BaseContext& ctx, int row, int col, int value, const std::vector<std::string>& items);
void show_choice(BaseContext& ctx, int row, int col, bool value);

// INC_OPCJE: moves `field` (1..count) by the key that ended the last field
// (LASTKEY) and answers whether the form is to be left: Esc, Ctrl+W and PgDn
// leave (LASTKEY() 27 tells Esc apart); Enter, Down and Tab go to the next
// field, Up and Shift+Tab to the previous one (staying on the first). With
// mode 3 Enter on the last field leaves the form and Down there stays; any
// other mode wraps Enter and Down from the last field to the first.
bool INC_OPCJE(BaseContext& ctx, int& field, int count, int mode);

}  // namespace xtarnvik
