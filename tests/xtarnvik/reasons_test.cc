#include "xtarnvik/reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/codepage.h"
#include "screen/keys.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/settings_messages.h"
#include "../support/box_text.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

// The causes an office meets said in Polish, the layer's text kept after
// them; a value too wide for its field said in Polish whole; anything else
// as the layer gave it.
TEST(Reasons, CommonCausesAreSaidInPolish) {
  struct Case {
    std::string layer;
    std::string said;
  } cases[] = {
      {"/o/DANE/ZAZIDOV.DBF: open: " + core::errno_text(EACCES),
       "Brak uprawnien` do pliku lub katalogu (/o/DANE/ZAZIDOV.DBF: open: Permission denied)"},
      {"write: " + core::errno_text(ENOSPC), "Brak miejsca na dysku (write: No space left on device)"},
      {"/o/ZAZIDOV.CFG.tmp: create: " + core::errno_text(EROFS),
       "System pliko`w jest tylko do odczytu (/o/ZAZIDOV.CFG.tmp: create: Read-only file system)"},
      {"/o/RAPORTY: " + core::errno_text(EISDIR), "W miejscu pliku jest katalog (/o/RAPORTY: Is a directory)"},
      {"value 1000000000.00 does not fit field PRZYCH_5", "Wartos`c` 1000000000.00 nie mies`ci sie` w polu PRZYCH_5"},
      {"ZAZIDOV: value -5 does not fit field LP; nothing written",
       "ZAZIDOV: wartos`c` -5 nie mies`ci sie` w polu LP; nothing written"},
      {"record 7 is locked by another user", "record 7 is locked by another user"},
      // A message built on a reason already: told once, not twice.
      {"Nie mox`na odczytac` pliku ustawien` /o/VELDRA.CFG: Brak uprawnien` do pliku lub katalogu (" +
           core::errno_text(EACCES) + ")",
       "Nie mox`na odczytac` pliku ustawien` /o/VELDRA.CFG: Brak uprawnien` do pliku lub katalogu (" +
           core::errno_text(EACCES) + ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason(c.layer), c.said) << c.layer;
    EXPECT_EQ(reason(core::Status::io(c.layer)), c.said) << c.layer;
  }
}

// The layer's texts of system errors are the English ones, not the
// locale's (a Polish locale would give UTF-8 texts this finds nothing in).
TEST(Reasons, TheSystemsTextsAreFixedEnglish) {
  EXPECT_EQ(core::errno_text(ENOSPC), "No space left on device");
  EXPECT_EQ(core::errno_text(EACCES), "Permission denied");
  EXPECT_EQ(core::errno_text(-12345).find("error "), 0u);
}

// A real failure of the system under a Polish message: the office
// settings file is a directory.
TEST(Reasons, ASystemFailureIsToldInPolishOnTheScreen) {
  TempDir dir;
  const std::string path = dir.path() + "/ZAZIDOV.CFG";
  std::filesystem::create_directory(path);
  const core::Result<OfficeSettings> read = read_settings(path);
  ASSERT_FALSE(read);
  VtSession s;
  s.vt->add_key(screen::key::kEnter);
  tell_unreadable_settings(s.ctx, read.status(), "Operacja jest wstrzymana.");
  ASSERT_EQ(s.vt->at_wait().size(), 1u);
  // (The box breaks the lines where the path's length puts them.)
  using testing_support::without_blanks;
  const std::string shown = without_blanks(testing_support::box_text(s.vt->at_wait()[0]));
  EXPECT_NE(shown.find("ZAZIDOV.CFG:Wmiejscuplikujestkatalog(Isadirectory)"), std::string::npos) << shown;
}

}  // namespace
}  // namespace xtarnvik
