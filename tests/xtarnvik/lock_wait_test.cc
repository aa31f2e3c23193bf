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
#include "xbase/area/work_area.h"
#include "xbase/format/dbf.h"
#include "xbase/io/file_lock.h"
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

// A table ZAZIDOV with one record and an index, and another station that
// holds a lock on it (the index byte, as a commit holds it, or record 1)
// until the test lets it go.
class OtherStation : public ::testing::Test {
 protected:
  enum class Holds { kIndex, kRecord };
  void SetUp() override {
    ASSERT_TRUE(xbase::create_table(table_, {{"K", 'C', 4, 0}}).is_ok());
    xbase::OpenOptions o;
    o.exclusive = true;
    auto area = xbase::WorkArea::open(table_, o);
    ASSERT_TRUE(area.is_ok());
    ASSERT_TRUE((*area)->append_blank().is_ok());
    ASSERT_TRUE((*area)->index_on("K", "K").is_ok());
    ASSERT_TRUE((*area)->close().is_ok());
    table_session(ctx_).set_tables_dir(dir_.path());
  }
  void TearDown() override {
    if (station_) {
      EXPECT_TRUE(station_->signal());
      EXPECT_EQ(station_->wait(), 0);
    }
  }
  void hold(Holds what) {
    station_ = std::make_unique<testing_support::SecondProcess>([this, what](testing_support::Link& parent) {
      bool held = false;
      std::unique_ptr<xbase::WorkArea> area;
      if (what == Holds::kIndex) {
        const int fd = ::open((dir_.path() + "/ZAZIDOV.CDX").c_str(), O_RDWR);
        held = fd >= 0 &&
               xbase::lock_range(fd, xbase::lock_offsets::kIndex, 1, xbase::LockMode::kExclusive).is_ok();
      } else if (auto opened = xbase::WorkArea::open(table_); opened.is_ok()) {
        area = std::move(*opened);
        held = area->rlock(1).is_ok();
      }
      if (!parent.signal(held ? 'y' : 'n')) return 1;
      return parent.await() ? 0 : 1;
    });
    char held = 'n';
    ASSERT_TRUE(station_->await(&held));
    ASSERT_EQ(held, 'y');
  }
  // What the user saw while the station waited: the window, at every key.
  void expect_the_wait_shown() {
    ASSERT_FALSE(vt_->at_look.empty());
    for (const screen::CellBuffer& b : vt_->at_look) {
      EXPECT_NE(all_text(b).find("Baza ZAZIDOV jest zaj\xA9ta przez inne stanowisko."), std::string::npos)
          << all_text(b);
      EXPECT_NE(all_text(b).find("Esc - rezygnacja"), std::string::npos);
    }
    EXPECT_EQ(all_text(vt_->shown()).find("jest zaj"), std::string::npos);  // the window is gone
    EXPECT_EQ(vt_->keys_left(), 0u);
  }

  TempDir dir_;
  const std::string table_ = dir_.path() + "/ZAZIDOV.DBF";
  LookingTerminal* vt_ = new LookingTerminal();
  BaseContext ctx_{std::unique_ptr<screen::Backend>(vt_), core::CodePage::kCp852};
  LockWaitWindow window_{ctx_};
  xbase::ScopedLockWatch watched_{window_};
  std::unique_ptr<testing_support::SecondProcess> station_;
};

// The table's index is locked as a stopped station's commit leaves it:
// opening the table shows, after a moment, which table is waited for;
// keys other than Esc are dropped; Esc gives the open up, told as a wait
// given up, and no table is left open. Let go, the table opens.
TEST_F(OtherStation, AnOpenWaitingForTheIndexIsShownAndEscGivesItUp) {
  hold(Holds::kIndex);
  vt_->add_keys({'a', key::kEnter, key::kEsc, key::kEnter});  // the last one for the message
  EXPECT_FALSE(_OPEN_SET(ctx_, "ZAZIDOV", "S"));
  EXPECT_EQ(vt_->at_look.size(), 3u);
  expect_the_wait_shown();
  const screen::CellBuffer* told = vt_->first_showing("Zrezygnowano z czekania");
  ASSERT_NE(told, nullptr);
  EXPECT_NE(all_text(*told).find("otwarcia bazy ZAZIDOV"), std::string::npos);
  EXPECT_EQ(find_area(ctx_, "ZAZIDOV"), nullptr);
  ASSERT_TRUE(station_->signal());
  EXPECT_EQ(station_->wait(), 0);
  station_.reset();
  EXPECT_TRUE(_OPEN_SET(ctx_, "ZAZIDOV", "S"));
}

// A record lock the other station keeps is tried again for a while: past
// the moment the same window shows, and Esc ends the tries at once, told
// as given up rather than as a record held.
TEST_F(OtherStation, ARecordLockTriedForLongIsShownAndEscGivesItUp) {
  ASSERT_TRUE(_OPEN_SET(ctx_, "ZAZIDOV", "S"));
  hold(Holds::kRecord);
  table_session(ctx_).lock_retry().attempts = 1000;  // far longer than the moment
  vt_->add_keys({key::kEsc, key::kEnter});
  EXPECT_FALSE(_REC_LOCK(ctx_));
  EXPECT_EQ(vt_->at_look.size(), 1u);
  expect_the_wait_shown();
  EXPECT_NE(vt_->first_showing("Zrezygnowano z czekania"), nullptr);
  EXPECT_EQ(vt_->first_showing("zablokowany"), nullptr);
  EXPECT_FALSE(selected_area(ctx_)->is_locked(1));
}

}  // namespace
}  // namespace xtarnvik
