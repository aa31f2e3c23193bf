// The routines reached by name: menu entries ("RYCZ_EWI"), the browse's
// user function ("f_zazidov"), browse columns ("zus_wlasc()"), date checks.
//
// The program registers each routine under its name once, at start-up, and
// then seals the registry; from then on a name can only find one of the
// routines registered, never anything else. A name is never evaluated:
// it is looked up after trimming blanks, dropping a trailing "()" and
// folding case, and a name with any character other than letters, digits
// and '_' finds nothing. An unknown name is shown in a message, never a
// crash.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/format/value.h"
#include "xtarnvik/base_context.h"
#include "xtarnvik/viewer.h"

namespace xtarnvik {

using RoutineArgs = std::vector<xbase::Value>;
// A routine reached by name: its arguments in, its value out (nil for a
// procedure).
using Routine = std::function<xbase::Value(const RoutineArgs&)>;

class Registry {
 public:
  // Registers `routine` under `name` (replacing one of the same name). False
  // when the name is not a plain routine name or the registry is sealed.
  bool add(std::string_view name, Routine routine);
  // The same for the common shapes.
  bool add_procedure(std::string_view name, std::function<void()> procedure);
  bool add_browse_function(std::string_view name, std::function<int(int mode)> function);
  bool add_value(std::string_view name, std::function<xbase::Value()> function);

  // No more routines can be added afterwards.
  void seal() { sealed_ = true; }
  bool sealed() const { return sealed_; }

  // The routine of `name`, or nullptr.
  const Routine* find(std::string_view name) const;
  // Registered names (upper case, without "()"), sorted.
  std::vector<std::string> names() const;

  // The name as it is looked up ("zus_wlasc()" -> "ZUS_WLASC"); "" when it
  // is not a plain routine name.
  static std::string key(std::string_view name);

 private:
  std::map<std::string, Routine> routines_;
  bool sealed_ = false;
};

// The registry of the session.
Registry& routine_registry(BaseContext& ctx);

// Calls the routine of `name` with `args`. An unknown name is reported
// ("Brak procedury ...") and gives nullopt.
std::optional<xbase::Value> call_by_name(BaseContext& ctx, std::string_view name,
                                         const RoutineArgs& args = {});

// The user function of E_DBEDIT named `name`: called with the browse mode,
// it answers 0 (leave), 1 (go on) or 2 (redraw) as the routine does; any
// other answer counts as 1. An unknown name is reported once, when the
// function is made, and the browse then ends at its first call (answer 0).
BrowseUserFunction browse_function(BaseContext& ctx, std::string_view name);

// E_DBEDIT with its user function given by name ("f_zazidov"), as the
// register calls it.
void E_DBEDIT(BaseContext& ctx, xbase::WorkArea& area, int top, int left, int bottom, int right,
              const std::vector<BrowseColumn>& columns, std::string_view user_function,
              std::string_view heading_separator = "\xC4\xC2\xC4",
              std::string_view column_separator = " \xB3 ");

// A browse column whose value is the routine `name` ("zus_wlasc()") for
// each row shown. An unknown name is reported once, when the column is
// made, and the column then shows blanks.
BrowseColumn column_by_name(BaseContext& ctx, std::string_view name, std::string heading,
                            std::string picture);

}  // namespace xtarnvik
