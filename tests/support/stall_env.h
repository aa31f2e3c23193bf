// A file-system seam that stops a process in the middle of a commit, for
// tests that kill it there: every call passes through until arm(); then
// the first write to the table (`at_table`), or the first write to another
// file after one to the table, tells `link` and waits for the kill.
#pragma once

#include <unistd.h>

#include "pass_through_env.h"
#include "second_process.h"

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

}  // namespace testing_support
