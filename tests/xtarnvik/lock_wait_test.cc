#include "xtarnvik/lock_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/second_process.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"
#include "xbase/dbf.h"
#include "xbase/file_lock.h"
#include "xbase/work_area.h"
#include "xtarnvik/table_services.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

TEST(LockWait, TheTableIsNamedByItsFile) {
  EXPECT_EQ(table_of_file("/biuro/DANE/ZAZIDOV.CDX"), "ZAZIDOV");
  EXPECT_EQ(table_of_file("dane/ryczal_s.dbf"), "RYCZAL_S");
  EXPECT_EQ(table_of_file(""), "");
  EXPECT_EQ(lock_wait_lines("/biuro/DANE/ZAZIDOV.CDX").front(),
            "Baza ZAZIDOV jest zaje`ta przez inne stanowisko.");
}

// A terminal that keeps what it showed whenever a look at the keyboard
// without waiting finds a key.
class LookingTerminal : public screen::VirtualTerminal {
 public:
  int read_key(bool wait) override {
    if (!wait && keys_left() > 0) at_look.push_back(shown());
    return VirtualTerminal::read_key(wait);
  }
  std::vector<screen::CellBuffer> at_look;
};

// Another station keeps the register's index locked: opening the table
// shows, after a moment, which table is waited for; keys other than Esc
// are dropped; Esc gives the open up, told as a wait given up, and no
// table is left open.
TEST(LockWait, AnOpenWaitingForAnotherStationIsShownAndEscGivesItUp) {
  TempDir dir;
  const std::string table = dir.path() + "/ZAZIDOV.DBF";
  ASSERT_TRUE(xbase::create_table(table, {{"K", 'C', 4, 0}}).is_ok());
  {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto area = xbase::WorkArea::open(table, o);
    ASSERT_TRUE(area.is_ok());
    ASSERT_TRUE((*area)->index_on("K", "K").is_ok());
    ASSERT_TRUE((*area)->close().is_ok());
  }
  testing_support::SecondProcess station([&](testing_support::Link& parent) {
    const int fd = ::open((dir.path() + "/ZAZIDOV.CDX").c_str(), O_RDWR);
    const bool held = fd >= 0 && xbase::lock_range(fd, xbase::lock_offsets::kIndex, 1,
                                                   xbase::LockMode::kExclusive).is_ok();
    if (!parent.signal(held ? 'y' : 'n')) return 1;
    return parent.await() ? 0 : 1;
  });
  char held = 'n';
  ASSERT_TRUE(station.await(&held));
  ASSERT_EQ(held, 'y');

  auto* vt = new LookingTerminal();
  BaseContext ctx(std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852);
  table_session(ctx).set_tables_dir(dir.path());
  LockWaitWindow window(ctx);
  xbase::ScopedLockWatch watched(window);
  vt->add_keys({'a', key::kEnter, key::kEsc, key::kEnter});  // the last one for the message
  EXPECT_FALSE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  ASSERT_EQ(vt->at_look.size(), 3u);
  for (const screen::CellBuffer& b : vt->at_look) {
    EXPECT_NE(all_text(b).find("Baza ZAZIDOV jest zaj\xA9ta przez inne stanowisko."), std::string::npos)
        << all_text(b);
    EXPECT_NE(all_text(b).find("Esc - rezygnacja"), std::string::npos);
  }
  const screen::CellBuffer* told = vt->first_showing("Zrezygnowano z czekania");
  ASSERT_NE(told, nullptr);
  EXPECT_NE(all_text(*told).find("otwarcia bazy ZAZIDOV"), std::string::npos);
  EXPECT_EQ(all_text(vt->shown()).find("jest zaj"), std::string::npos);  // the window is gone
  EXPECT_EQ(find_area(ctx, "ZAZIDOV"), nullptr);
  EXPECT_EQ(vt->keys_left(), 0u);
  ASSERT_TRUE(station.signal());
  EXPECT_EQ(station.wait(), 0);
  // Let go, the table opens.
  EXPECT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
}

}  // namespace
}  // namespace xtarnvik
