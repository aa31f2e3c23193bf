// Service mode (`A_B_C`, bound to Alt+F7) and the service password.
//
// Service mode lets the closing of months and quarters reopen a closed
// period once: `A_B_C` sets the shared value `a_b_c` to kServiceModeValue,
// and the closing releases it after one attempt. Service mode is granted
// only to whoever types the office's service password:
//
//   * the password is an office setting ("service_password" in
//     ZAZIDOV.CFG, office_settings.h), stored only as a salted, slow hash:
//       pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, 32 bytes, hex>
//     (PBKDF2 with HMAC-SHA-256 over the password's UTF-8 bytes);
//     `make_password_hash` makes such a text for the office tool;
//   * a typed password is hashed the same way and the keys are compared in
//     constant time;
//   * with no password set service mode is refused with a message; there
//     is no built-in password. A setting that is not such a hash makes the
//     settings file one that does not read (settings_file.h), which is refused
//     with its own message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "screen/screen.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// The number `a_b_c` holds while service mode is on.
inline constexpr int kServiceModeValue = 7351;

// The shared value `a_b_c` of the session: empty when it does not exist.
// The closing tests it and releases it (reset()) after one attempt.
std::optional<int>& a_b_c(BaseContext& ctx);

// --- Hashing ---------------------------------------------------------------
std::array<uint8_t, 32> sha256(std::string_view data);
std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view data);
std::vector<uint8_t> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                                        uint32_t iterations, size_t length);

inline constexpr uint32_t kDefaultIterations = 100000;

// A new hash text of the password (UTF-8), with a fresh random salt.
core::Result<std::string> make_password_hash(std::string_view password_utf8,
                                             uint32_t iterations = kDefaultIterations);

// Whether a stored text has the form of a hash text (above).
bool password_hash_reads(std::string_view stored_hash);

enum class PasswordCheck { kRight, kWrong, kNoneSet, kDamaged };
// Checks a typed password (UTF-8) against the stored hash text.
PasswordCheck check_password(std::string_view stored_hash, std::string_view password_utf8);

// --- The hot-key procedure -------------------------------------------------
//
// A_B_C: asks for the service password in a small window (typed characters
// show as '*'; Enter accepts, Esc leaves without a word). The right password
// sets `a_b_c` to kServiceModeValue and says so; a wrong one says so and
// releases `a_b_c`; with no password set, the refusal is shown. The four
// values of the hot-key call (procedure, line, variable) are not needed.
// True when service mode is on afterwards.
bool A_B_C(BaseContext& ctx, const screen::HotKeyCall& call = {});

}  // namespace xtarnvik
