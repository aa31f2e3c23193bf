/*
 * Implements SHA-256, HMAC-SHA-256 and PBKDF2 built on them, the text form
 * pbkdf2-sha256$iterations$salt$key that stores a derived key, and the Alt+F7 procedure that turns
 * service mode on. A_B_C reads the office settings and refuses when the service password is blank
 * or not in that form. Otherwise it asks for a password in a window, and check_password derives a
 * key from the typed text with the stored salt and iteration count and compares it with the stored
 * key. A match sets the session's a_b_c value, kept in the ServiceModeState part of the context; a
 * wrong password clears it.
 */
#include "xtarnvik/service_mode.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/byte_order.h"
#include "core/hex.h"
#include "screen/keys.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/settings_messages.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace {

// ---- SHA-256 (FIPS 180-4) ----

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right by n bits; callers pass only n from 2 to 25, so neither shift reaches 32.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Streaming hash: update takes pieces of any size any number of times. finish pushes the padding
// through update itself, so it belongs after the last update and is called once.
class Sha256 {
 public:
  void update(const uint8_t* data, size_t n) {
    total_ += n;
    while (n > 0) {
      // Takes only what fits in the pending block. For example, with 60 bytes held and 10 given, 4
      // are taken and the block is compressed; the loop then starts a new block with the other 6.
      const size_t take = std::min(n, size_t(64) - used_);
      std::memcpy(block_ + used_, data, take);
      used_ += take;
      data += take;
      n -= take;
      if (used_ == 64) {
        compress(block_);
        used_ = 0;
      }
    }
  }
  void update(std::string_view s) { update(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

  std::array<uint8_t, 32> finish() {
    // The bit length is taken before padding, because the padding bytes below also go through
    // update and raise total_.
    const uint64_t bits = total_ * 8;
    const uint8_t pad = 0x80;
    update(&pad, 1);
    const uint8_t zero = 0;
    while (used_ != 56) update(&zero, 1);
    uint8_t len[8];
    core::put_be64(len, bits);
    // The length ends the block at exactly 64 bytes, so the last compress has run before h_ is
    // read out big-endian.
    update(len, 8);
    std::array<uint8_t, 32> out;
    for (int i = 0; i < 8; ++i) core::put_be32(out.data() + 4 * i, h_[i]);
    return out;
  }

 private:
  void compress(const uint8_t* b) {
    uint32_t w[64];
    // Message schedule: the first 16 words are the block read big-endian, and the other 48 mix
    // earlier words.
    for (int i = 0; i < 16; ++i) w[i] = core::get_be32(b + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b2 = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    // One round per constant in kK; the working variable b is named b2 because b is the block
    // pointer.
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      const uint32_t ch = (e & f) ^ (~e & g);
      const uint32_t t1 = h + s1 + ch + kK[i] + w[i];
      const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      const uint32_t maj = (a & b2) ^ (a & c) ^ (b2 & c);
      const uint32_t t2 = s0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b2;
      b2 = a;
      a = t1 + t2;
    }
    // The block's result is added into the running state, so each block builds on all the blocks
    // before it.
    h_[0] += a;
    h_[1] += b2;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block_[64] = {};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

std::string_view as_text(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

std::string to_hex(const uint8_t* p, size_t n) {
  return core::hex_encode(as_text(p, n), core::HexLetters::kLower);
}

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr uint32_t kMaxIterations = 10000000;

struct StoredHash {
  uint32_t iterations = 0;
  std::string salt;
  std::string key;
};

// Splits on every '$' with no limit, so a text with other than three '$' is refused. The iteration
// field takes at most 8 decimal digits, which keeps the sum below 2^32 before it is compared with
// kMaxIterations. The salt must decode to at least 8 bytes and the key to exactly the 32 that
// check_password compares.
std::optional<StoredHash> parse_stored(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (true) {
    const size_t d = text.find('$', pos);
    parts.push_back(text.substr(pos, d == std::string_view::npos ? std::string_view::npos : d - pos));
    if (d == std::string_view::npos) break;
    pos = d + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  StoredHash h;
  if (parts[1].empty() || parts[1].size() > 8) return std::nullopt;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return std::nullopt;
    h.iterations = h.iterations * 10 + uint32_t(c - '0');
  }
  if (h.iterations == 0 || h.iterations > kMaxIterations) return std::nullopt;
  auto salt = core::hex_decode(parts[2]);
  auto key = core::hex_decode(parts[3]);
  if (!salt || !key || salt->size() < 8 || key->size() != 32) return std::nullopt;
  h.salt = std::move(*salt);
  h.key = std::move(*key);
  return h;
}

// Per-session part of the context: a_b_c is the service-mode value, and asking keeps a second
// Alt+F7 from opening another prompt.
struct ServiceModeState {
  std::optional<int> a_b_c;
  bool asking = false;  // the prompt is open (Alt+F7 inside it does nothing)
};

// Reads the password in a small window; nullopt after Esc.
std::optional<std::string> ask_password(BaseContext& ctx) {
  // The field starts 21 columns in and holds up to kMax characters; it is redrawn as '*' then
  // blanks, so removed characters are cleared.
  constexpr int kTop = 10, kLeft = 12, kBottom = 14, kRight = 67, kMax = 32;
  const WindowHandle w = _ROZWIN(ctx, kStyleDialog, kTop, kLeft, kBottom, kRight, "Tryb serwisowy", 38);
  K_NORM(ctx);
  SAY(ctx, kTop + 2, kLeft + 3, "Hasl`o serwisowe:");
  const int field = kLeft + 21;
  std::string typed;
  std::optional<std::string> result;
  for (;;) {
    ctx.screen().write(kTop + 2, field, std::string(typed.size(), '*') + std::string(size_t(kMax) - typed.size(), ' '),
                       ctx.field_colours().active);
    ctx.screen().set_cursor(kTop + 2, field + int(typed.size()));
    ctx.screen().show_cursor(true);
    ctx.screen().refresh();
    const int key = INKEY(ctx, true);
    // Leaving like Esc keeps result empty, which differs from Enter on an empty field: that
    // returns an empty string.
    if (ctx.screen().leaves_like_esc(key)) break;
    if (key == screen::key::kEnter) {
      result = typed;
      break;
    }
    if (key == screen::key::kBackspace || key == screen::key::kLeft) {
      if (!typed.empty()) typed.pop_back();
    } else if (key >= 32 && key <= 255 && key != 127 && int(typed.size()) < kMax) {
      typed += char(key);
    }
  }
  // Both exits reach here, so the cursor is hidden and the window closed before the result is
  // returned.
  ctx.screen().show_cursor(false);
  ZWIN(ctx, w);
  return result;
}

}  // namespace

bool password_hash_reads(std::string_view stored_hash) { return parse_stored(stored_hash).has_value(); }

std::optional<int>& a_b_c(BaseContext& ctx) { return ctx.part<ServiceModeState>().a_b_c; }

std::array<uint8_t, 32> sha256(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

// A key longer than the 64-byte block is hashed first; a shorter one is zero-padded to 64 bytes by
// the initialised array.
std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view data) {
  uint8_t k[64] = {};
  if (key.size() > 64) {
    const auto d = sha256(key);
    std::memcpy(k, d.data(), d.size());
  } else {
    std::memcpy(k, key.data(), key.size());
  }
  uint8_t ipad[64], opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = uint8_t(k[i] ^ 0x36);
    opad[i] = uint8_t(k[i] ^ 0x5c);
  }
  Sha256 inner;
  inner.update(ipad, 64);
  inner.update(data);
  const auto ih = inner.finish();
  Sha256 outer;
  outer.update(opad, 64);
  outer.update(ih.data(), ih.size());
  return outer.finish();
}

// Each output block hashes the salt followed by its number, a 4-byte big-endian count starting at
// 1, then XORs together `iterations` successive HMAC outputs. Blocks are joined and the last one
// is cut to length: 32 needs exactly one block, and 0 gives an empty vector.
std::vector<uint8_t> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                                        uint32_t iterations, size_t length) {
  std::vector<uint8_t> out;
  for (uint32_t block = 1; out.size() < length; ++block) {
    std::string s(salt);
    s.resize(s.size() + 4);
    core::put_be32(s.data() + salt.size(), block);
    auto u = hmac_sha256(password, s);
    auto t = u;
    for (uint32_t i = 1; i < iterations; ++i) {
      u = hmac_sha256(password, as_text(u.data(), u.size()));
      for (size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    for (size_t j = 0; j < t.size() && out.size() < length; ++j) out.push_back(t[j]);
  }
  return out;
}

// Fills the 16-byte salt from getrandom, retrying after short reads and EINTR; any other failure
// is returned as a system error. The iteration count is written in decimal under the same limits
// parse_stored checks.
core::Result<std::string> make_password_hash(std::string_view password_utf8, uint32_t iterations) {
  if (iterations == 0 || iterations > kMaxIterations) return core::Status::invalid("iteration count");
  uint8_t salt[16];
  size_t got = 0;
  while (got < sizeof salt) {
    const ssize_t n = ::getrandom(salt + got, sizeof salt - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Status::system_error("getrandom", errno);
    }
    got += size_t(n);
  }
  const auto key = pbkdf2_hmac_sha256(password_utf8, as_text(salt, sizeof salt), iterations, 32);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + to_hex(salt, sizeof salt) + "$" +
         to_hex(key.data(), key.size());
}

// Blanks at either end are ignored. A text that is empty after that means no password; one not in
// the hash form is reported damaged before any key is derived.
PasswordCheck check_password(std::string_view stored_hash, std::string_view password_utf8) {
  size_t b = 0, e = stored_hash.size();
  while (b < e && stored_hash[b] == ' ') ++b;
  while (e > b && stored_hash[e - 1] == ' ') --e;
  stored_hash = stored_hash.substr(b, e - b);
  if (stored_hash.empty()) return PasswordCheck::kNoneSet;
  const auto stored = parse_stored(stored_hash);
  if (!stored) return PasswordCheck::kDamaged;
  const auto key = pbkdf2_hmac_sha256(password_utf8, stored->salt, stored->iterations, 32);
  // Constant time: every byte is looked at whatever the others hold.
  uint8_t diff = 0;
  for (size_t i = 0; i < 32; ++i) diff |= uint8_t(key[i] ^ uint8_t(stored->key[i]));
  return diff == 0 ? PasswordCheck::kRight : PasswordCheck::kWrong;
}

bool A_B_C(BaseContext& ctx, const screen::HotKeyCall& call) {
  (void)call;
  auto& state = ctx.part<ServiceModeState>();
  // While the prompt is open, a second Alt+F7 only reports the current state, so prompts never
  // nest.
  if (state.asking) return state.a_b_c == kServiceModeValue;
  const auto settings = office_settings();
  if (!settings.is_ok()) {
    tell_unreadable_settings(ctx, settings.status(), "Tryb serwisowy jest niedoste`pny.");
    return false;
  }
  const std::string stored = settings.value().service_password;
  const bool none_set = stored.find_first_not_of(' ') == std::string::npos;
  // A blank setting and one that fails parse_stored after its leading blanks both get the refusal,
  // with a different first line.
  if (none_set || !parse_stored(stored.substr(stored.find_first_not_of(' ')))) {
    KOM3(ctx,
         std::vector<std::string>{none_set ? "Nie ustawiono hasl`a serwisowego -"
                                           : "Ustawienie hasl`a serwisowego jest bl`e`dne -",
                                  "tryb serwisowy niedoste`pny.",
                                  "Hasl`o ustawia: zazidov-office set-password KATALOG"},
         0, 0, 5);
    return false;
  }
  state.asking = true;
  const auto typed = ask_password(ctx);
  state.asking = false;
  // Esc leaves service mode as it was.
  if (!typed) return state.a_b_c == kServiceModeValue;
  if (check_password(stored, core::to_utf8(*typed, ctx.code_page())) == PasswordCheck::kRight) {
    state.a_b_c = kServiceModeValue;
    KOM3(ctx, "Tryb serwisowy wl`a`czony.", 0, 0, 3);
    return true;
  }
  // A wrong password also ends service mode that was already on.
  state.a_b_c.reset();
  KOM3(ctx, "Bl`e`dne hasl`o !", 0, 0, 3);
  return false;
}

}  // namespace xtarnvik
