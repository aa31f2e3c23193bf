// What the user sees while a table waits for a lock another station holds
// (the table layer's lock watch, xbase/io/lock_watch.h): after a moment a
// window names the table and says that Esc gives up. Esc, or the
// terminal's close request, ends the wait; the table call then fails
// (Status::cancelled) and the operation that asked for the lock writes
// nothing and tells it as any other failure of the table. Other keys typed
// meanwhile are dropped.
#pragma once

#include <string>
#include <string_view>

#include "xbase/io/lock_watch.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

class LockWaitWindow : public xbase::LockWatch {
 public:
  explicit LockWaitWindow(BaseContext& ctx) : ctx_(ctx) {}
  void waiting(std::string_view path) override;
  bool keep_waiting() override;
  void wait_over() override;

 private:
  BaseContext& ctx_;
  WindowHandle window_{};
  bool shown_ = false;
};

// The table a file of it belongs to, as the user knows it: the file's name
// without directory and extension, in capitals ("ZAZIDOV" for
// /biuro/DANE/ZAZIDOV.CDX); empty for an empty path.
std::string table_of_file(std::string_view path);

// The lines of the window while `path`'s lock is waited for.
std::vector<std::string> lock_wait_lines(std::string_view path);

}  // namespace xtarnvik
