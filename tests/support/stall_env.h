// A file-system seam that stops a process in the middle of a commit, for
// tests that kill it there: every call passes through until arm(); then
// the first write to the table (`at_table`), or the first write to another
// file after one to the table, tells `link` and waits for the kill.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "pass_through_env.h"
#include "second_process.h"
#include "xbase/area/work_area.h"

namespace testing_support {

class StallInCommit : public PassThroughEnv {
 public:
  StallInCommit(Link& link, bool at_table) : link_(link), at_table_(at_table) {}
  void arm() { armed_ = true; }

  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (armed_) {
      const bool table = is_table(fd);
      if (table ? at_table_ : table_written_) {
        link_.signal();
        for (;;) ::pause();
      }
      table_written_ = table_written_ || table;
    }
    return posix().pwrite(fd, buf, n, offset);
  }

 private:
  Link& link_;
  const bool at_table_;
  bool armed_ = false;
  bool table_written_ = false;
};

// A writer in a process of its own that locks record `recno` of `path`
// (recno 0: appends a record), makes `edit` there and dies in the commit
// that follows, where the stall stops it: the caller then finds the dead
// writer's commit half done.
// False when the writer ended before the stall (its exit code then in
// `*ended`).
inline bool kill_in_commit(const std::string& path, const xbase::OpenOptions& options, bool at_table, uint32_t recno,
                           const std::function<bool(xbase::WorkArea&)>& edit, int* ended) {
  SecondProcess writer([&](Link& test) {
    StallInCommit stall(test, at_table);
    xbase::ScopedEnv use(stall);
    auto wa = xbase::WorkArea::open(path, options);
    if (!wa.is_ok()) return 4;
    xbase::WorkArea& t = *wa.value();
    const bool placed = recno == 0 ? t.append_blank().is_ok() : t.go_to(recno).is_ok() && t.rlock().is_ok();
    if (!placed) return 5;
    if (!edit(t)) return 6;
    stall.arm();
    t.commit().ignore_error();
    return 7;  // never: the stall waits for the kill
  });
  if (!writer.started()) {
    *ended = -1;
    return false;
  }
  if (!writer.await()) {
    *ended = writer.wait();
    return false;
  }
  writer.kill();
  return true;
}

}  // namespace testing_support
