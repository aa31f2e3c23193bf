// The office settings file read strictly: every key with a value that does
// not read, and a file that is no settings file at all, are refused with a
// message naming the file, the line, the key and the value; nothing of such
// a file is taken. Absent keys keep their defaults.
#include "xtarnvik/office_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vt_support.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings_file.h"
#include "xtarnvik/settings_messages.h"

namespace xtarnvik {
namespace {

TEST(OfficeSettingsFile, EachKeyTakesWhatReadsAndAbsentKeysKeepTheirDefaults) {
  const std::string hash = make_password_hash("tajne", 1000).value();
  auto s = parse_settings("; by hand\r\n[Office]\r\n  SYNCED_COMMITS\t=  tak \r\nprinter = Biuro_HP\r\n"
                          "service_password = " + hash + "\r\n[locks]\r\nFIRMA A = 2\r\nFIRMA B = 1\r\n");
  ASSERT_TRUE(s) << s.status().message();
  EXPECT_TRUE(s->synced_commits);
  EXPECT_EQ(s->printer, "Biuro_HP");
  EXPECT_EQ(s->service_password, hash);
  EXPECT_EQ(s->reports, "");
  EXPECT_EQ(s->locks, (std::vector<EnterpriseLock>{{"FIRMA A", 2, 7}, {"FIRMA B", 1, 8}}));
  auto bare = parse_settings("[locks]\n");
  ASSERT_TRUE(bare) << bare.status().message();
  EXPECT_FALSE(bare->synced_commits);
  EXPECT_TRUE(bare->service_password.empty());
}

// Each key with a value that does not read, and each way a file is no
// settings file: the message, line by line.
TEST(OfficeSettingsFile, WhatDoesNotReadIsRefusedNamingFileLineKeyAndValue) {
  const struct {
    const char* text;
    std::vector<std::string> message;
  } cases[] = {
      {"[office]\nsynced_commits = yes\nsynced_commits = maybe\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 3:", "synced_commits = maybe",
        "ustawienie podane drugi raz (pierwszy raz w wierszu 2)"}},
      {"[office]\n\nsynced_commits = maybe\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 3:", "synced_commits = maybe",
        "oczekiwano: tak/nie, yes/no, true/false albo 1/0"}},
      {"[office]\nprinter = Biuro HP\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", "printer = Biuro HP",
        "bl`e`dna nazwa drukarki (bez odste`po`w i znako`w / # \\, nie od znaku -)"}},
      {"[office]\nservice_password = tajne\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", "service_password = (wartos`c` ukryta)",
        "nie jest to skro`t hasl`a z zazidov-office set-password"}},
      {"[locks]\nFIRMA A = x\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", "FIRMA A = x",
        "oczekiwano poziomu blokady firmy: 0 (brak), 1 (wszystko) albo 2 (usuwanie, przenumerowanie, "
        "zamykanie)"}},
      {"[locks]\nFIRMA A = 3\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", "FIRMA A = 3",
        "oczekiwano poziomu blokady firmy: 0 (brak), 1 (wszystko) albo 2 (usuwanie, przenumerowanie, "
        "zamykanie)"}},
      {"[office]\nsynced_comits = 1\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", "synced_comits = 1", "nieznane ustawienie"}},
      {"[ofice]\n", {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 1:", "[ofice]",
                     "nieznana sekcja (plik ma: [office], [locks])"}},
      {"[office\n", {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 1:", "[office",
                     "brak nawiasu ] na kon`cu nazwy sekcji"}},
      {"printer = lp1\n", {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 1:", "printer = lp1",
                           "ustawienie przed nazwa` sekcji (plik ma: [office], [locks])"}},
      {"[office]\nprinter lp1\n", {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", "printer lp1",
                                   "to nie jest ani ustawienie (nazwa = wartos`c`), ani nazwa sekcji [...]"}},
      {"[locks]\n = 1\n", {"Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:", " = 1",
                           "brak nazwy ustawienia przed znakiem ="}},
      {"", {"Plik ustawien` /biuro/ZAZIDOV.CFG jest pusty."}},
      {" \r\n\t\n", {"Plik ustawien` /biuro/ZAZIDOV.CFG jest pusty."}},
      {"[office]\nprinter = a\x01" "b\n",
       {"Plik ustawien` /biuro/ZAZIDOV.CFG nie jest plikiem tekstowym (wiersz 2: bajt 0x01)."}},
      {"\x7F" "ELF\x02\x01", {"Plik ustawien` /biuro/ZAZIDOV.CFG nie jest plikiem tekstowym (wiersz 1: bajt 0x7F)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_settings(c.text, "/biuro/ZAZIDOV.CFG");
    ASSERT_FALSE(s);
    EXPECT_EQ(message_lines(s.status().message()), c.message);
  }
}

// The office tool replaces a service password that does not read: only
// that line is passed over.
TEST(OfficeSettingsFile, APasswordAboutToBeReplacedIsNotChecked) {
  EXPECT_TRUE(parse_settings("[office]\nservice_password = tajne\n", "ZAZIDOV.CFG", PasswordLine::kReplaced));
  EXPECT_FALSE(parse_settings("[office]\nservice_password = tajne\nprinter = a b\n", "ZAZIDOV.CFG",
                              PasswordLine::kReplaced));
}

TEST(OfficeSettingsFile, AMissingFileIsToldNotTakenForTheDefaults) {
  TempConfigDir dir;
  const std::string path = dir.path() + "/ZAZIDOV.CFG";
  std::filesystem::remove(path);
  auto s = read_settings(path);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.status().code(), core::Status::Code::kNotFound);
  EXPECT_EQ(s.status().message(), "Brak pliku ustawien` " + path + ".");
  // A byte-order mark some editors write is no setting of its own.
  std::ofstream(path) << "\xEF\xBB\xBF[office]\nreports = /x\n";
  auto bom = read_settings(path);
  ASSERT_TRUE(bom) << bom.status().message();
  EXPECT_EQ(bom->reports, "/x");
}

}  // namespace
}  // namespace xtarnvik
