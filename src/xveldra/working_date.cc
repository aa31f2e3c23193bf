#include "xveldra/working_date.h"

#include <string>
#include <vector>

#include "screen/keys.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/settings_messages.h"
#include "xtarnvik/windows.h"
#include "xveldra/suite_settings.h"
#include "xveldra/veldra.h"

namespace xveldra {

core::Status store_working_date(const core::Date& date, const xbase::CommitOptions& commits) {
  SuiteSettings settings;
  settings.working_date = date;
  return update_suite_settings(suite_settings_path(), settings, {"working_date"}, commits);
}

bool DATA_ROB(xtarnvik::BaseContext& ctx, SuiteContext& suite) {
  constexpr int kTop = 9, kLeft = 22, kBottom = 13, kRight = 57;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 38);
  xtarnvik::K_NORM(ctx);
  const xtarnvik::WindowHandle window = xtarnvik::_ROZWIN(
      ctx, xtarnvik::kStyleDialog, kTop, kLeft, kBottom, kRight, "Data robocza", 38);
  xtarnvik::SAY(ctx, kTop + 2, kLeft + 4, "Data robocza:");
  core::Date date = suite.pik_data;
  bool changed = false;
  xtarnvik::STATLINE(ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
  const bool accepted = xtarnvik::READ_PAR(
      ctx, kTop + 2, kLeft + 18, date, "@D", [&ctx](const xbase::Value& v) {
        if (v.type() == xbase::ValueType::kDate && !v.as_date().is_empty()) return true;
        xtarnvik::KOM3(ctx, "Podaj pel`na` date` robocza` !", 0, 0, 3);
        return false;
      });
  if (accepted && xtarnvik::LASTKEY(ctx) != screen::key::kEsc) {
    if (auto st = store_working_date(date, suite.lib.commits); !st) {
      std::vector<std::string> lines = {"Nie udal`o sie` zapisac` daty roboczej:"};
      for (std::string& l : xtarnvik::message_lines(xtarnvik::reason(st))) lines.push_back(l);
      xtarnvik::KOM3(ctx, lines, 0, 0, 7);
    } else {
      suite.pik_data = date;
      set_working_period(ctx, suite);
      changed = true;
    }
  }
  xtarnvik::STATLINE(ctx, -1);
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return changed;
}

}  // namespace xveldra
