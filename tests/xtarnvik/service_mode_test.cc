/*
 * Checks the hashing primitives against known digests, the stored password format and its check
 * results, and the service-mode prompt as a user drives it through a virtual terminal. Each
 * fixture test writes a settings file with a stored password into a temporary config directory. It
 * then queues typed text and keys on the terminal, calls A_B_C, and inspects a_b_c and the screens
 * captured at each key wait. The terminal is handed to the context when the context is built, so
 * the fixture reads its captured screens through the raw pointer it kept.
 */
#include "xtarnvik/service_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/office_settings.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

// Two lowercase hex digits per byte, high nibble first, so a 32-byte digest gives 64 characters.
std::string hex(const uint8_t* p, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += std::string{k[p[i] >> 4], k[p[i] & 15]};
  return s;
}
// Lets any container with data() and size(), such as a digest, go straight to hex.
template <typename C>
std::string hex(const C& c) { return hex(c.data(), c.size()); }

TEST(Hashing, KnownAnswers) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A 1000-byte input spans many 64-byte blocks, so the block loop runs several times before the
  // final padding.
  EXPECT_EQ(hex(sha256(std::string(1000, 'a'))), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac_sha256(std::string(100, 'k'), "x")),  // key longer than a block
            "8c1858bff6cf9cb73708b4b54f43bca6e1b8b4c3380760dc009001b265b64c6f");
  // Asking for 64 bytes, twice the digest size, makes the derivation compute and join two output
  // blocks.
  EXPECT_EQ(hex(pbkdf2_hmac_sha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  // A non-ASCII UTF-8 password, 1000 iterations and a 32-byte result.
  EXPECT_EQ(hex(pbkdf2_hmac_sha256("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", "saltsalt", 1000, 32)),
            "d0d53b61073a7fdc906840b19cfb86f35038f9e0f9da9f1337c2a1771f2060f9");
}

TEST(Password, RightWrongNoneAndDamaged) {
  const auto made = make_password_hash("tajne haslo", 1000);
  ASSERT_TRUE(made.is_ok());
  const std::string& h = made.value();
  // The stored form starts with the scheme name and then the iteration count, each followed by a
  // dollar sign; rfind from position 0 tests only that prefix.
  EXPECT_EQ(h.rfind("pbkdf2-sha256$1000$", 0), 0u);
  EXPECT_EQ(h.find("tajne"), std::string::npos);  // never in the clear
  EXPECT_EQ(check_password(h, "tajne haslo"), PasswordCheck::kRight);
  EXPECT_EQ(check_password(h, "tajne hasl"), PasswordCheck::kWrong);
  EXPECT_EQ(check_password(h, "Tajne haslo"), PasswordCheck::kWrong);
  EXPECT_EQ(check_password(h, ""), PasswordCheck::kWrong);
  // An empty or blank stored value means no password is set, whatever is typed.
  EXPECT_EQ(check_password("", "x"), PasswordCheck::kNoneSet);
  EXPECT_EQ(check_password("   ", "x"), PasswordCheck::kNoneSet);
  // A password written in the clear is no hash: refused, never compared.
  EXPECT_EQ(check_password("tajne haslo", "tajne haslo"), PasswordCheck::kDamaged);
  // An iteration count of zero makes an otherwise well-shaped stored value damaged.
  EXPECT_EQ(check_password("pbkdf2-sha256$0$00112233445566778899$00", "x"), PasswordCheck::kDamaged);
  // Dropping the last two characters makes the stored value unreadable, not merely a mismatch.
  EXPECT_EQ(check_password(h.substr(0, h.size() - 2), "tajne haslo"), PasswordCheck::kDamaged);
  // A fresh salt each time: the same password hashes differently.
  EXPECT_NE(make_password_hash("tajne haslo", 1000).value(), h);
}

class ServiceModeTest : public ::testing::Test {
 protected:
  // An ASSERT inside a helper returns only from the helper, so after a failed write the calling
  // test goes on.
  void set_password(const std::string& stored) {
    OfficeSettings s;
    s.service_password = stored;
    ASSERT_TRUE(write_settings(settings_file(), s).is_ok());
  }
  // Every screen shown at a key wait, as one text.
  std::string shown() const {
    std::string s;
    // Screens are joined in the order the terminal captured them, so a find matches text on any
    // screen of the session.
    for (const auto& b : vt->at_wait()) s += all_text(b);
    return s;
  }
  TempConfigDir tmp_;
  const std::string dir_{tmp_.path()};
  // Declared before ctx so it exists when ctx takes ownership of it through unique_ptr; the
  // fixture must never delete it.
  screen::VirtualTerminal* vt = new screen::VirtualTerminal();
  BaseContext ctx{std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852};
};

TEST_F(ServiceModeTest, TheRightPasswordSwitchesServiceModeOn) {
  // Typed in code page 852 (a-ogonek is A5); the hash is of the UTF-8 text.
  set_password(make_password_hash("serwis \xc4\x85", 1000).value());
  vt->add_text("serwis \xA5");
  // Enter ends the input; the following key dismisses the screen shown after it.
  vt->add_keys({key::kEnter, 'x'});
  EXPECT_TRUE(A_B_C(ctx));
  EXPECT_EQ(a_b_c(ctx), kServiceModeValue);
  EXPECT_NE(shown().find("*******"), std::string::npos);     // typed characters masked
  EXPECT_EQ(shown().find("serwis \xA5"), std::string::npos);  // never shown
  EXPECT_NE(shown().find("Tryb serwisowy w"), std::string::npos);
}

TEST_F(ServiceModeTest, AWrongPasswordReleasesServiceMode) {
  set_password(make_password_hash("serwis", 1000).value());
  // Service mode is set beforehand, so the test shows that a wrong answer clears it and does not
  // only fail to set it.
  a_b_c(ctx) = kServiceModeValue;
  vt->add_text("serwus");
  vt->add_keys({key::kEnter, 'x'});
  EXPECT_FALSE(A_B_C(ctx));
  EXPECT_FALSE(a_b_c(ctx).has_value());
  EXPECT_NE(shown().find("B\x88\xA9" "dne has\x88o !"), std::string::npos);
}

TEST_F(ServiceModeTest, BackspaceCorrectsAndEscLeavesQuietly) {
  set_password(make_password_hash("abc", 1000).value());
  // The typed "abx" becomes "abc" only if Backspace removes the last character before 'c' is
  // added.
  vt->add_text("abx");
  vt->add_keys({key::kBackspace, 'c', key::kEnter, 'x'});
  EXPECT_TRUE(A_B_C(ctx));
  a_b_c(ctx).reset();
  vt->add_text("ab");
  vt->add_key(key::kEsc);
  // Counting waits from here separates the second prompt from the first one's screens.
  const size_t waits = vt->at_wait().size();
  EXPECT_FALSE(A_B_C(ctx));
  EXPECT_FALSE(a_b_c(ctx).has_value());
  EXPECT_EQ(vt->at_wait().size(), waits + 3);  // three keys read, no message after Esc
}

// A password as long as the field keeps inside the window: the frame stands
// to the right of the last masked character.
TEST_F(ServiceModeTest, AFullPasswordFieldStaysInsideItsWindow) {
  set_password(make_password_hash(std::string(32, 'a'), 1000).value());
  vt->add_text(std::string(32, 'a'));
  vt->add_keys({key::kEnter, 'x'});
  EXPECT_TRUE(A_B_C(ctx));
  bool seen = false;
  for (const auto& b : vt->at_wait()) {
    for (int r = 0; r < screen::kRows; ++r) {
      const std::string row = b.row_text(r);
      // Only rows that hold all 32 masks are checked: there the field has reached its full width.
      const size_t stars = row.find(std::string(32, '*'));
      if (stars == std::string::npos) continue;
      seen = true;
      // Some non-blank character must follow the masks on the same row; if nothing follows, the
      // field has overrun its window.
      const size_t after = row.find_first_not_of(' ', stars + 32);
      EXPECT_NE(after, std::string::npos) << "no frame right of the field: " << row;
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(ServiceModeTest, RefusedWithAMessageWhenNoPasswordIsSet) {
  struct Case {
    std::string stored;
    const char* message;
  };
  // Each stored value is refused before any prompt, each with its own message.
  const Case cases[] = {
      {"", "Nie ustawiono has\x88" "a serwisowego"},
      // Clear text is no hash: the settings file does not read.
      {"serwis", "nie jest to skr\xA2t has\x88" "a z zazidov-office set-password"},
  };
  for (const auto& c : cases) {
    set_password(c.stored);
    // One key only: it dismisses the refusal, and no password text is queued because none is asked
    // for.
    vt->add_key('x');
    const size_t waits = vt->at_wait().size();
    EXPECT_FALSE(A_B_C(ctx));
    EXPECT_FALSE(a_b_c(ctx).has_value());
    ASSERT_EQ(vt->at_wait().size(), waits + 1);  // only the message's wait: no prompt
    EXPECT_NE(all_text(vt->at_wait().back()).find(c.message), std::string::npos) << c.stored;
    // and how a password is set
    EXPECT_NE(all_text(vt->at_wait().back()).find("zazidov-office set-password"), std::string::npos)
        << c.stored;
  }
}

}  // namespace
}  // namespace xtarnvik
