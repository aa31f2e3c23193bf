#include "app/routines.h"

#include <functional>

#include "deductions/annual_correction.h"
#include "deductions/hooks.h"
#include "exports/client_zone.h"
#include "exports/column_report.h"
#include "exports/jpk_run.h"
#include "periods/closing.h"
#include "periods/rebuild.h"
#include "periods/removal.h"
#include "periods/summary.h"
#include "printouts/print_register.h"
#include "register/browse.h"
#include "register/parameters.h"
#include "register/renumber.h"
#include "register/startup.h"
#include "xveldra/working_date.h"

namespace app {

namespace {

using Run = std::function<void(reg::Session&, const xtarnvik::RoutineArgs&)>;

struct Entry {
  const char* name;
  Run run;
};

// Every routine reached by name.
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
      {"RYCZ_KOR", [](reg::Session& s, const xtarnvik::RoutineArgs&) { periods::RYCZ_KOR(s); }},
      {"RYCZ_ZAM", [](reg::Session& s, const xtarnvik::RoutineArgs&) { periods::RYCZ_ZAM(s); }},
      {"RYCZ_RED", [](reg::Session& s, const xtarnvik::RoutineArgs&) { periods::RYCZ_RED(s); }},
      {"PODS_EWID", [](reg::Session& s, const xtarnvik::RoutineArgs&) { periods::PODS_EWID(s); }},
      // JPK preparation, client-zone export and register report
      // (G_WYD_EWID takes the report type: 1 month, 2 year, 3 quarter).
      {"JPK_RAP", [](reg::Session& s, const xtarnvik::RoutineArgs&) { exports::JPK_RAP(s); }},
      {"STREFAKL", [](reg::Session& s, const xtarnvik::RoutineArgs&) { exports::STREFAKL(s); }},
      {"G_WYD_EWID",
       [](reg::Session& s, const xtarnvik::RoutineArgs& args) {
         // A missing argument, or one that is not a number, is the month report.
         std::optional<int> typ;
         if (!args.empty() && args[0].type() == xbase::ValueType::kNumeric) typ = int(args[0].as_numeric().to_int64());
         exports::G_WYD_EWID(s, typ);
       }},
  };
  return kTable;
}

}  // namespace

std::vector<std::string> routine_names() {
  std::vector<std::string> out;
  for (const Entry& e : table()) out.push_back(e.name);
  return out;
}

void register_routines(reg::Session& s) {
  xtarnvik::Registry& registry = xtarnvik::routine_registry(s.base());
  for (const Entry& e : table()) {
    Run run = e.run;
    registry.add(e.name, [&s, run](const xtarnvik::RoutineArgs& args) {
      run(s, args);
      return xbase::Value();
    });
  }
  registry.seal();
  // The register browse reaches the deduction forms, editors, the owner
  // column and the transfer order through its slots.
  deductions::install_deduction_hooks(s);
  // F6 prints the register through its print slot.
  printouts::install_print_hook(s);
}

}  // namespace app
