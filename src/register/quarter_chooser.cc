#include "register/quarter_chooser.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "register/periods.h"
#include "xmerlo/system.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/windows.h"

namespace reg {

bool WYBIERZ_KWARTAL(xtarnvik::BaseContext& ctx, const xveldra::SuiteContext& suite, int& mp,
                     int& mk, int& rok, std::optional<int> row) {
  mp = xtarnvik::_MIESIAC(ctx, xtarnvik::Okres());
  mk = mp;
  rok = suite.pik_data.year();
  static const char* const kItems[4] = {
      "    I  (styczen` - marzec) roku ", "   II  (kwiecien` - czerwiec) roku ",
      "   III (lipiec - wrzesien`) roku ", "   IV  (paz`dziernik - grudzien`) roku "};
  std::vector<std::string> items;
  const std::string year = core::str(rok, 4) + "    ";
  for (const char* item : kItems) items.push_back(xmerlo::_P(ctx, item) + year);
  mp = NRKWARTAL(mp);
  // The status line names the chooser's keys, not those of the menu.
  xtarnvik::STATLINE(ctx, "Go`ra/Do`l`-Kwartal`, Enter-Wybo`r, Esc-Rezygnacja");
  const int chosen = xtarnvik::MENU(ctx, items, row.value_or(0), 0, mp);
  xtarnvik::STATLINE(ctx, -1);
  if (chosen == 0) return false;
  mk = 3 * chosen;
  mp = mk - 2;
  return true;
}

}  // namespace reg
