// Form fields and the form editor READMODAL. A field shows a value at a
// screen position by a picture and edits it: the value is read and written
// through the field's accessors, so a field may stand on a variable or on a
// record field alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "xbase/format/value.h"
#include "xmerlo/system.h"

namespace xmerlo {

struct Get {
  int row = 0;
  int col = 0;
  std::string name;     // the variable's name, told to hot keys
  std::string picture;  // "" = as the value's type and width give
  int width = 0;        // a text field's width when it has no template (0 = the value's length)
  std::function<xbase::Value()> get;
  std::function<void(const xbase::Value&)> set;
  // Validity test, given the value just typed (already stored through `set`):
  // false keeps the cursor in the field. Empty: always valid.
  std::function<bool(const xbase::Value&)> valid;
  // Pre-validation: false skips the field. Empty: editable.
  std::function<bool()> when;
};
using GetList = std::vector<Get>;

// Fields on plain variables (the variable must outlive the form).
Get make_get(int row, int col, std::string& value, std::string picture = {}, std::string name = {});
Get make_get(int row, int col, core::Decimal& value, std::string picture, std::string name = {});
Get make_get(int row, int col, core::Date& value, std::string picture = "@D", std::string name = {});
Get make_get(int row, int col, int& value, std::string picture, std::string name = {});
Get make_get(int row, int col, bool& value, std::string picture = {}, std::string name = {});

// Shows a field's current value in the colour for fields not being edited.
void show_get(SystemContext& ctx, const Get& g);

// READMODAL: edits the fields in list order. Enter and Down go to the next
// field (Enter past the last field accepts), Up to the previous one, Ctrl+W
// and PgDn accept at once; leaving a field by any of these first runs its
// validity test. Esc (or the terminal's close request) abandons: the field
// being edited keeps its value from before, fields already left keep what
// was typed, and LASTKEY() is 27.
// Returns true when accepted. Hot keys run inside the key waits, told the
// field's name; a value they change shows at once.
bool READMODAL(SystemContext& ctx, GetList& fields);

// One field edited alone: as READMODAL, but Up and Down also leave it (the
// caller moves between fields by LASTKEY()).
bool read_single(SystemContext& ctx, Get& field);

// RANGECHECK: true when low <= value <= high; otherwise the allowed range is
// shown on the top row until the next key.
bool RANGECHECK(SystemContext& ctx, const xbase::Value& value, const xbase::Value& low,
                const xbase::Value& high);
bool RANGECHECK(SystemContext& ctx, int64_t value, int64_t low, int64_t high);

}  // namespace xmerlo
