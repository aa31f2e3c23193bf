/*
 * Holds the name-to-routine map and the adapters that let menus, browses and browse columns reach
 * routines by name. Every lookup goes through Registry::key, so registering and finding normalise
 * names in the same way. When a name is unknown, call_by_name, browse_function and column_by_name
 * each report it through report_unknown and give a harmless substitute instead.
 */
#include "xtarnvik/registry.h"

#include <memory>

#include "core/ascii.h"
#include "core/text.h"
#include "xtarnvik/dialogs.h"

namespace xtarnvik {

namespace {

void report_unknown(BaseContext& ctx, std::string_view name) {
  std::string shown(core::alltrim(name));
  // Long names are cut to 60 characters before they go into the message.
  if (shown.size() > 60) shown = shown.substr(0, 60);
  // The name is shown as given, without the notation's conversion.
  for (char& c : shown)
    if (c == '`' || static_cast<unsigned char>(c) < 0x20) c = '?';
  KOM3(ctx, "Brak procedury \"" + shown + "\" !", 0, 0, 5);
}

}  // namespace

std::string Registry::key(std::string_view name) {
  std::string_view n = core::alltrim(name);
  // Only one trailing "()" is dropped, together with the blanks before it: "  zus_wlasc ()"
  // becomes "ZUS_WLASC", while "f(x)" fails the character check below and gives "".
  if (n.size() >= 2 && n.substr(n.size() - 2) == "()") n = core::rtrim(n.substr(0, n.size() - 2));
  if (n.empty() || n.size() > 64) return "";
  std::string out;
  for (char c : n) {
    c = core::ascii_upper(c);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return "";
    out.push_back(c);
  }
  return out;
}

bool Registry::add(std::string_view name, Routine routine) {
  std::string k = key(name);
  if (sealed_ || k.empty() || !routine) return false;
  // operator[] assigns, so a second add under the same key replaces the first routine.
  routines_[k] = std::move(routine);
  return true;
}

bool Registry::add_procedure(std::string_view name, std::function<void()> procedure) {
  if (!procedure) return false;
  return add(name, [p = std::move(procedure)](const RoutineArgs&) {
    p();
    return xbase::Value();
  });
}

bool Registry::add_browse_function(std::string_view name, std::function<int(int mode)> function) {
  if (!function) return false;
  return add(name, [f = std::move(function)](const RoutineArgs& args) {
    int mode = 0;
    // A missing or non-numeric first argument is passed on as mode 0.
    if (!args.empty() && args[0].type() == xbase::ValueType::kNumeric)
      mode = static_cast<int>(args[0].as_numeric().to_int64());
    return xbase::Value(core::Decimal::from_int(f(mode)));
  });
}

bool Registry::add_value(std::string_view name, std::function<xbase::Value()> function) {
  if (!function) return false;
  return add(name, [f = std::move(function)](const RoutineArgs&) { return f(); });
}

const Routine* Registry::find(std::string_view name) const {
  std::string k = key(name);
  if (k.empty()) return nullptr;
  auto it = routines_.find(k);
  // Returns a pointer into the map; std::map entries do not move, so the pointer stays usable
  // while the entry is not erased.
  return it == routines_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  // std::map iterates its keys in sorted order, which is where the order of names() comes from.
  for (const auto& [k, r] : routines_) out.push_back(k);
  return out;
}

Registry& routine_registry(BaseContext& ctx) { return ctx.part<Registry>(); }

std::optional<xbase::Value> call_by_name(BaseContext& ctx, std::string_view name,
                                         const RoutineArgs& args) {
  const Routine* routine = routine_registry(ctx).find(name);
  if (routine == nullptr) {
    report_unknown(ctx, name);
    return std::nullopt;
  }
  return (*routine)(args);
}

BrowseUserFunction browse_function(BaseContext& ctx, std::string_view name) {
  const Routine* routine = routine_registry(ctx).find(name);
  if (routine == nullptr) {
    report_unknown(ctx, name);
    // The substitute answers kBrowseLeave, so the browse stops at its first call.
    return [](int) { return kBrowseLeave; };
  }
  return [routine](int mode) {
    xbase::Value answer = (*routine)({xbase::Value(core::Decimal::from_int(mode))});
    if (answer.type() != xbase::ValueType::kNumeric) return kBrowseGoOn;
    const int64_t a = answer.as_numeric().to_int64();
    // A non-numeric answer, or a number other than kBrowseLeave or kBrowseReread, is taken as
    // kBrowseGoOn.
    return (a == kBrowseLeave || a == kBrowseReread) ? static_cast<int>(a) : kBrowseGoOn;
  };
}

void E_DBEDIT(BaseContext& ctx, xbase::WorkArea& area, int top, int left, int bottom, int right,
              const std::vector<BrowseColumn>& columns, std::string_view user_function,
              std::string_view heading_separator, std::string_view column_separator) {
  // The function is made once here, before the browse starts, so an unknown name is reported once
  // rather than at every key.
  E_DBEDIT(ctx, area, top, left, bottom, right, columns, browse_function(ctx, user_function),
           heading_separator, column_separator);
}

BrowseColumn column_by_name(BaseContext& ctx, std::string_view name, std::string heading,
                            std::string picture) {
  BrowseColumn column{std::move(heading), std::move(picture), {}};
  const Routine* routine = routine_registry(ctx).find(name);
  if (routine == nullptr) {
    report_unknown(ctx, name);
    column.value = [](xbase::WorkArea&) { return xbase::Value(std::string()); };
  } else {
    // The area passed in is ignored; the routine is called with no arguments and reads the record
    // itself.
    column.value = [routine](xbase::WorkArea&) { return (*routine)({}); };
  }
  return column;
}

}  // namespace xtarnvik
