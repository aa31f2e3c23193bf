#include "xtarnvik/gate.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/settings_file.h"
#include "xtarnvik/settings_messages.h"

namespace xtarnvik {

int lock_level(const OfficeSettings& settings, std::string_view przds, core::CodePage cp) {
  const std::string key = enterprise_code_key(core::to_utf8(core::alltrim(przds), cp));
  for (const EnterpriseLock& l : settings.locks) {
    // The file holds a code once: codes given twice are refused.
    if (enterprise_code_key(l.code) == key) return l.level;
  }
  return kLockNone;
}

bool gate_closed(const core::Result<OfficeSettings>& settings, std::string_view przds, core::CodePage cp,
                 int level) {
  if (!settings.is_ok()) return true;
  const int lock = lock_level(settings.value(), przds, cp);
  return lock > kLockNone && lock <= level;
}

std::vector<EnterpriseLock> locks_of_no_enterprise(const OfficeSettings& settings,
                                                   const std::vector<std::string>& codes) {
  std::vector<EnterpriseLock> out;
  for (const EnterpriseLock& l : settings.locks) {
    const std::string key = enterprise_code_key(l.code);
    bool named = false;
    for (const std::string& code : codes) named = named || enterprise_code_key(code) == key;
    if (!named) out.push_back(l);
  }
  return out;
}

bool BLOKADA(int level, std::string_view przds, core::CodePage cp) {
  return gate_closed(office_settings(cp), przds, cp, level);
}

bool BLOKADA(BaseContext& ctx, int level, std::string_view przds) {
  const core::Result<OfficeSettings> settings = office_settings(ctx.code_page());
  if (!gate_closed(settings, przds, ctx.code_page(), level)) return false;
  if (!settings.is_ok()) {
    tell_unreadable_settings(ctx, settings.status(), "Operacja jest wstrzymana.");
  } else {
    KOM3(ctx,
         std::vector<std::string>{"Dane firmy sa` zablokowane przez biuro.",
                                  "Operacja jest chwilowo niedoste`pna."},
         0, 0, 7);
  }
  return true;
}

}  // namespace xtarnvik
