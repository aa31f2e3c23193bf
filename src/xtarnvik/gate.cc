#include "xtarnvik/gate.h"

#include <string>
#include <vector>

#include "xtarnvik/dialogs.h"

namespace xtarnvik {

int lock_level(const OfficeSettings& settings, std::string_view przds) {
  size_t b = 0, e = przds.size();
  while (b < e && przds[b] == ' ') ++b;
  while (e > b && przds[e - 1] == ' ') --e;
  const auto it = settings.locks.find(std::string(przds.substr(b, e - b)));
  return it == settings.locks.end() ? kLockNone : it->second;
}

bool gate_closed(const core::Result<OfficeSettings>& settings, std::string_view przds, int level) {
  if (!settings.is_ok()) return true;
  const int lock = lock_level(settings.value(), przds);
  return lock > kLockNone && lock <= level;
}

bool BLOKADA(int level, std::string_view przds) { return gate_closed(office_settings(), przds, level); }

bool BLOKADA(BaseContext& ctx, int level, std::string_view przds) {
  const core::Result<OfficeSettings> settings = office_settings();
  if (!gate_closed(settings, przds, level)) return false;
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
