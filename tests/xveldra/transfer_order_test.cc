/*
 * Tests how an amount is turned into Polish words with grosze, the settlement-period code, and the
 * printing of a tax transfer order to the file device, driven by keys scripted on a virtual
 * terminal. The fixture builds a temporary office directory holding the office tables, a config
 * file, one taxpayer record and one tax office record, which PRZEL_DEKLAR reads. Each printing
 * test wraps PRZEL_DEKLAR in INI_ORGPRZEL and REL_ORGPRZEL and then checks that every scripted key
 * was used. TearDown closes the tables, resets the config directory and deletes the directory.
 */
#include "xveldra/transfer_order.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/codepage.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xmerlo/paths.h"
#include "xtarnvik/device.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace xveldra {
namespace {

namespace fs = std::filesystem;
// The parse result is dereferenced without a check, so only well-formed literals may be passed.
core::Decimal dec(const char* s) { return *core::Decimal::parse(s); }

TEST(AmountInWords, PolishWordsAndGrosze) {
  struct Case {
    const char* amount;
    const char* words;  // UTF-8
  };
  // The cases cover zero, the teens, the hundreds, the three Polish forms of thousands and
  // millions (1000, 2000 and 5000; 12000 against 22000) and a third decimal: 12.345 comes out as
  // 35 grosze.
  const std::vector<Case> cases = {
      {"123.45", "sto dwadzieścia trzy zł 45/100"},
      {"0", "zero zł 00/100"},
      {"0.07", "zero zł 07/100"},
      {"1", "jeden zł 00/100"},
      {"11", "jedenaście zł 00/100"},
      {"19.99", "dziewiętnaście zł 99/100"},
      {"215", "dwieście piętnaście zł 00/100"},
      {"1000", "tysiąc zł 00/100"},
      {"1002", "tysiąc dwa zł 00/100"},
      {"2000", "dwa tysiące zł 00/100"},
      {"5000", "pięć tysięcy zł 00/100"},
      {"12000", "dwanaście tysięcy zł 00/100"},
      {"22000", "dwadzieścia dwa tysiące zł 00/100"},
      {"112000", "sto dwanaście tysięcy zł 00/100"},
      {"1000000", "milion zł 00/100"},
      {"3250001.50", "trzy miliony dwieście pięćdziesiąt tysięcy jeden zł 50/100"},
      {"25000000", "dwadzieścia pięć milionów zł 00/100"},
      {"999999999.99",
       "dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset dziewięćdziesiąt dziewięć "
       "tysięcy dziewięćset dziewięćdziesiąt dziewięć zł 99/100"},
      {"1000000000", "miliard zł 00/100"},
      {"12.345", "dwanaście zł 35/100"},  // rounded to grosze
  };
  for (const Case& c : cases) {
    // amount_in_words is passed through core::polish and to_utf8 with CP852, so the result can be
    // compared with the UTF-8 expectations.
    const std::string words = core::to_utf8(
        core::polish(amount_in_words(dec(c.amount)), core::CodePage::kCp852), core::CodePage::kCp852);
    // Streaming the amount names the failing case in the report.
    EXPECT_EQ(words, c.words) << c.amount;
  }
}

TEST(PaymentPeriod, MonthOrQuarter) {
  // The code is the two-digit year, then M and the month, or K and the quarter: April in quarterly
  // mode is quarter 02, October is quarter 04.
  EXPECT_EQ(payment_period(2024, 5, false), "24M05");
  EXPECT_EQ(payment_period(2024, 4, true), "24K02");
  EXPECT_EQ(payment_period(2009, 10, true), "09K04");
}

class TransferOrderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the process id, so separate test processes do not collide;
    // remove_all clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() / ("transfer_order_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "DANE");
    ASSERT_TRUE(create_office_tables((dir_ / "DANE").string(), core::CodePage::kCp852));
    // The config directory is given with a trailing slash, which suggests it is used as a path
    // prefix.
    xtarnvik::set_config_dir(dir_.string() + "/");
    // A config file holding only the office section, so every office setting takes its default.
    std::ofstream(dir_ / "ZAZIDOV.CFG") << "[office]\n";  // the office's settings: the defaults
    // The tables directory must be set before _OPEN_SET opens both areas from it.
    xtarnvik::table_session(ctx).set_tables_dir((dir_ / "DANE").string());
    ASSERT_TRUE(xtarnvik::_OPEN_SET(ctx, "PODATNIK | SKARBOWY", "SS"));
    // find_area is dereferenced without a check; this relies on the open just asserted.
    auto& p = *xtarnvik::find_area(ctx, "PODATNIK");
    ASSERT_TRUE(p.append_blank());
    ASSERT_TRUE(p.set_char("PODATNIK", "000001"));
    // The surname is stored in CP852, so the printed "Żak" checks that Polish letters are
    // converted back correctly.
    ASSERT_TRUE(p.set_char("NAZWISKO", core::from_utf8("Żak", core::CodePage::kCp852)));
    ASSERT_TRUE(p.set_char("IMIE1", "Jan"));
    ASSERT_TRUE(p.set_char("NIP", "7960001122"));
    ASSERT_TRUE(p.set_char("ULICA", "Polna"));
    ASSERT_TRUE(p.set_char("NRDOMU", "7"));
    ASSERT_TRUE(p.set_char("KOD", "26-600"));
    ASSERT_TRUE(p.set_char("MIEJSCOW", "Radom"));
    ASSERT_TRUE(p.unlock_all());
    auto& s = *xtarnvik::find_area(ctx, "SKARBOWY");
    ASSERT_TRUE(s.append_blank());
    ASSERT_TRUE(s.set_char("SKARBOWY", "1471"));
    ASSERT_TRUE(s.set_char("NAZWA", core::from_utf8("Urząd Skarbowy w Radomiu", core::CodePage::kCp852)));
    // The account is stored with spaces, and the printout check expects exactly this spacing.
    ASSERT_TRUE(s.set_char("KONTO", "12 1010 0010 0000 2222 3333 4444"));
    ASSERT_TRUE(s.unlock_all());
  }
  void TearDown() override {
    // Resetting the config directory keeps later tests from reading this temporary directory.
    xtarnvik::_CLOSE_SET(ctx, "PODATNIK");
    xtarnvik::set_config_dir("");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  // The raw pointer is kept so tests can script keys; ownership passes to ctx through the
  // unique_ptr, which works because vt is declared, and so initialised, before ctx.
  screen::VirtualTerminal* vt = new screen::VirtualTerminal();
  xtarnvik::BaseContext ctx{std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852};
  SuiteContext suite;
};

TEST_F(TransferOrderFile, PrintedToTheFileDevice) {
  // Quarterly mode makes month 4 of 2024 print as period 24K02 and adds K2 to the file name.
  suite.lib.quarterly = true;
  // 'P' picks the text-file device in the chooser; Enter dismisses the message that the file was
  // saved.
  vt->add_keys({'P', screen::key::kEnter});  // "Plik tekstowy"; the "saved" message
  INI_ORGPRZEL(ctx);
  PRZEL_DEKLAR(ctx, suite, dec("123.45"), core::Date::from_ymd(2024, 7, 15), 4, 2024, std::nullopt,
               false, true);
  REL_ORGPRZEL(ctx);
  // No keys left means each prompt used exactly the keys scripted for it.
  EXPECT_EQ(vt->keys_left(), 0u);
  // Named after the enterprise, plant and period; a second printout of the
  // same order gets a name of its own.
  const std::string first = xmerlo::find_existing(xtarnvik::device_file_name("przelew_2024_K2"));
  // The file is named after the year and quarter; find_existing resolves the device file name to
  // its path on disk.
  ASSERT_TRUE(fs::exists(first));
  vt->add_keys({'P', screen::key::kEnter});
  INI_ORGPRZEL(ctx);
  PRZEL_DEKLAR(ctx, suite, dec("123.45"), core::Date::from_ymd(2024, 7, 15), 4, 2024, std::nullopt,
               false, true);
  REL_ORGPRZEL(ctx);
  EXPECT_EQ(vt->keys_left(), 0u);
  // The second printout of the same order gets the _2 suffix and does not overwrite the first.
  EXPECT_TRUE(fs::exists(xmerlo::find_existing(xtarnvik::device_file_name("przelew_2024_K2_2"))));
  std::ifstream in(first);
  std::stringstream text;
  text << in.rdbuf();
  const std::string out = text.str();
  // The file's bytes are searched for UTF-8 literals, so these lines must appear in the file in
  // UTF-8.
  for (const char* expected :
       {"POLECENIE PRZELEWU / WPŁATA GOTÓWKOWA", "Nazwa odbiorcy:      Urząd Skarbowy w Radomiu",
        "Rachunek odbiorcy:   12 1010 0010 0000 2222 3333 4444", "Kwota:               123.45 zł",
        "Słownie:             sto dwadzieścia trzy zł 45/100", "Nazwa zleceniodawcy: Żak Jan",
        "                     Polna 7, 26-600 Radom", "Identyfikator: 7960001122",
        "Okres:               24K02", "Symbol formularza:   PPE", "Data:                15.07.2024"}) {
    // On failure, the whole output is printed after the missing line.
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

// Without INI_ORGPRZEL, PRZEL_DEKLAR only shows a message, dismissed here by Enter; after
// preparation, Esc in the device chooser also produces nothing.
TEST_F(TransferOrderFile, NothingWithoutPreparationOrWithoutADevice) {
  // Not prepared: a message and no output.
  vt->add_keys({screen::key::kEnter});
  PRZEL_DEKLAR(ctx, suite, dec("10"), core::Date::from_ymd(2024, 7, 15), 4, 2024, std::nullopt,
               false, true);
  // The device chooser left with Esc.
  vt->add_keys({screen::key::kEsc});
  INI_ORGPRZEL(ctx);
  PRZEL_DEKLAR(ctx, suite, dec("10"), core::Date::from_ymd(2024, 7, 15), 4, 2024, std::nullopt,
               false, true);
  REL_ORGPRZEL(ctx);
  EXPECT_EQ(vt->keys_left(), 0u);
  // The message that was shown mentions the transfer order.
  EXPECT_NE(vt->first_showing("polecenia przelewu"), nullptr);
  const fs::path reports = xmerlo::find_existing(xtarnvik::reports_dir());
  // The reports directory may not exist at all; either absent or empty counts as no output.
  EXPECT_TRUE(!fs::exists(reports) || fs::is_empty(reports));
}

}  // namespace
}  // namespace xveldra
