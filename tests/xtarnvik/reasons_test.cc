#include "xtarnvik/reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/decimal.h"
#include "screen/keys.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/settings_messages.h"
#include "xbase/format/dbf.h"
#include "xbase/io/env.h"
#include "xbase/area/work_area.h"
#include "../support/box_text.h"
#include "../support/fault_env.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

// A table of one character field and one number of 5 digits, 2 decimals.
std::string make_table(const TempDir& dir) {
  const std::string path = dir.path() + "/KWOTY.DBF";
  EXPECT_TRUE(xbase::create_table(path, {{"NAZWA", 'C', 10, 0}, {"KWOTA", 'N', 5, 2}}).is_ok());
  return path;
}

// A write of the table that the system refuses with `err`: the failure is
// told from its error number, the table layer's own text kept after the
// Polish name; an error an office does not meet keeps the layer's text.
TEST(Reasons, ASystemErrorIsNamedInPolishFromItsNumber) {
  struct Case {
    int err;
    const char* polish;  // nullptr: the layer's text alone
  } cases[] = {
      {ENOSPC, "Brak miejsca na dysku"},
      {EACCES, "Brak uprawnien` do pliku lub katalogu"},
      {EROFS, "System pliko`w jest tylko do odczytu"},
      {EIO, "Bl`a`d odczytu lub zapisu dysku"},
      {EDQUOT, "Przekroczony przydzial` miejsca na dysku"},
      {EBADF, nullptr},
  };
  TempDir dir;
  const std::string path = make_table(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto area = xbase::WorkArea::open(path);
    ASSERT_TRUE(area.is_ok()) << area.status().to_string();
    testing_support::FaultEnv faults;
    core::Status st;
    {
      xbase::ScopedEnv use(faults);
      faults.fail(testing_support::FaultEnv::Op::kWrite, "KWOTY.DBF", 1, c.err, true);
      st = (*area)->append_blank();
      if (st) st = (*area)->set_char("NAZWA", "X");
      if (st) st = (*area)->commit();
    }
    ASSERT_FALSE(st.is_ok());
    ASSERT_GT(faults.injected(), 0);
    EXPECT_EQ(st.cause().err, c.err) << st.to_string();
    EXPECT_EQ(reason(st), c.polish ? std::string(c.polish) + " (" + st.message() + ")" : st.message());
    (*area)->close().ignore_error();  // the write that failed fails the close too
  }
}

// A value too wide for its field is said in Polish whole, with the field
// and the value the failure carries.
TEST(Reasons, AValueTooWideIsSaidWithItsFieldAndValue) {
  TempDir dir;
  auto area = xbase::WorkArea::open(make_table(dir));
  ASSERT_TRUE(area.is_ok());
  ASSERT_TRUE((*area)->append_blank().is_ok());
  const core::Status st = (*area)->set_decimal("KWOTA", core::Decimal::from_units(100000, 2));
  ASSERT_FALSE(st.is_ok());
  EXPECT_EQ(reason(st), "Wartos`c` 1000.00 nie mies`ci sie` w polu KWOTA");
}

// The layer's texts of system errors are the English ones, not the
// locale's.
TEST(Reasons, TheSystemsTextsAreFixedEnglish) {
  EXPECT_EQ(core::errno_text(ENOSPC), "No space left on device");
  EXPECT_EQ(core::errno_text(EACCES), "Permission denied");
  EXPECT_EQ(core::errno_text(-12345).find("error "), 0u);
  EXPECT_EQ(system_error(ENOSPC), "Brak miejsca na dysku (No space left on device)");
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
