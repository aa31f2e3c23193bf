#include "register/date_checks.h"

#include <string>

#include "core/codepage.h"
#include "core/text.h"
#include "register/periods.h"
#include "register/records.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/numbers.h"

namespace reg {

bool OK_D_PRZ(xtarnvik::BaseContext& ctx, int mies_p, int mies_k, int rok_p,
              const core::Date& data_prz, std::string_view kind) {
  if (data_prz.is_empty()) {
    xtarnvik::KOM3(ctx, "Wprowadzana data nie mox`e byc` pustat!", 0, 0, 3);
    return false;
  }
  if (data_prz.month() < mies_p || data_prz.month() > mies_k || data_prz.year() != rok_p) {
    xtarnvik::KOM3(ctx,
                   "Data " + std::string(kind) + " musi nalex`ec` do kwartal`u " +
                       core::str(NRKWARTAL(mies_p), 1) + " z roku " + core::str(rok_p, 4) + "!",
                   0, 0, 3);
    return false;
  }
  return true;
}

bool OK_DZIEN(xtarnvik::BaseContext& ctx, int dzien, const core::Date& data_przch) {
  const int last = xtarnvik::EOM(data_przch).day();  // 0 for an empty date
  if (dzien < 1 || dzien > last) {
    // The message carries its "n" with an acute accent as the Windows-1250
    // byte; it is shown in the session's own standard.
    const std::string n_acute = core::recode("\xF1", core::CodePage::kWin1250, ctx.code_page());
    xtarnvik::KOM3(ctx, "Dzie" + n_acute + " musi byc` z zakresu 1 do " + core::strzero(last, 2));
    return false;
  }
  return true;
}

bool OK_DZIEN(Session& s, int dzien) {
  xbase::WorkArea* z = zazidov_area(s);
  return OK_DZIEN(s.base(), dzien, z ? z->get_date("DATA_PRZCH") : core::Date());
}

}  // namespace reg
