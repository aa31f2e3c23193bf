#include "app/routines.h"

#include <functional>

#include "deductions/annual_correction.h"
#include "deductions/hooks.h"
#include "register/browse.h"
#include "register/parameters.h"
#include "register/renumber.h"
#include "register/startup.h"
#include "xtarnvik/dialogs.h"
#include "xveldra/working_date.h"

namespace app {

namespace {

using Run = std::function<void(reg::Session&, const xtarnvik::RoutineArgs&)>;

struct Entry {
  const char* name;
  Run run;  // empty: not in this build yet
};

// Every routine reached by name. An entry without a routine answers with a
// message; replace it by the routine once it is built.
const std::vector<Entry>& table() {
  static const std::vector<Entry> kTable = {
      // Revenue register core.
      {"RYCZ_EWI", [](reg::Session& s, const xtarnvik::RoutineArgs&) { reg::RYCZ_EWI(s); }},
      {"RYCZ_PRZENUM",
       [](reg::Session& s, const xtarnvik::RoutineArgs&) { reg::RYCZ_PRZENUM(s); }},
      {"PAR_RYCZ", [](reg::Session& s, const xtarnvik::RoutineArgs&) { reg::PAR_RYCZ(s); }},
      {"_WYB_ZAKL", [](reg::Session& s, const xtarnvik::RoutineArgs&) { reg::_WYB_ZAKL(s); }},
      // The suite's working date.
      {"DATA_ROB",
       [](reg::Session& s, const xtarnvik::RoutineArgs&) { xveldra::DATA_ROB(s.base(), s.suite); }},
      // Deductions and tax settlement.
      {"ODL_KOR", [](reg::Session& s, const xtarnvik::RoutineArgs&) { deductions::ODL_KOR(s); }},
      // Period totals, closing and monthly summary.
      {"RYCZ_KOR", {}},
      {"RYCZ_ZAM", {}},
      {"RYCZ_RED", {}},
      {"PODS_EWID", {}},
      // JPK preparation, client-zone export and register report
      // (G_WYD_EWID takes the report type: 1 month, 2 year, 3 quarter).
      {"JPK_RAP", {}},
      {"STREFAKL", {}},
      {"G_WYD_EWID", {}},
  };
  return kTable;
}

}  // namespace

std::string not_built_message(std::string_view name) {
  return "Funkcja " + std::string(name) + " nie jest jeszcze doste`pna w tej wersji programu.";
}

std::vector<std::string> routine_names() {
  std::vector<std::string> out;
  for (const Entry& e : table()) out.push_back(e.name);
  return out;
}

std::vector<std::string> routines_not_built() {
  std::vector<std::string> out;
  for (const Entry& e : table()) {
    if (!e.run) out.push_back(e.name);
  }
  return out;
}

void register_routines(reg::Session& s) {
  xtarnvik::Registry& registry = xtarnvik::routine_registry(s.base());
  for (const Entry& e : table()) {
    Run run = e.run;
    std::string name = e.name;
    registry.add(e.name, [&s, run, name](const xtarnvik::RoutineArgs& args) {
      if (run) {
        run(s, args);
      } else {
        xtarnvik::KOM3(s.base(), not_built_message(name), 0, 0, 5);
      }
      return xbase::Value();
    });
  }
  registry.seal();
  // The register browse reaches the deduction forms, editors, the owner
  // column and the transfer order through its slots.
  deductions::install_deduction_hooks(s);
}

}  // namespace app
