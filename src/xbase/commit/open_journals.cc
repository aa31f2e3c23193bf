// The process-wide table of open journals and the hooks that consult it
// (journal.h).
#include "xbase/commit/open_journals.h"

#include "xbase/commit/journal.h"
#include "xbase/io/file_lock.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace xbase {
namespace {

using core::Status;

// Synced commits under way in this process: the read hooks cost one load
// while there are none.
std::atomic<int> g_redo_active{0};

// g_mu guards g_attached. holds_lock copies the descriptors out under it, so its fstat calls and
// lock probes run without the mutex held.
std::mutex g_mu;
// Pairs of descriptor and journal. add appends without checking for a duplicate, so owner_of
// returns the first match, and remove erases every pair of the journal.
std::vector<std::pair<int, Journal*>> g_attached;

Journal* owner_of(int fd) {
  std::lock_guard<std::mutex> g(g_mu);
  for (const auto& [f, owner] : g_attached) {
    if (f == fd) return owner;
  }
  return nullptr;
}

Journal* redo_owner_of(int fd) {
  // A relaxed load skips the mutex while no synced commit is under way; otherwise only a journal
  // whose redo() is true is returned.
  if (g_redo_active.load(std::memory_order_relaxed) == 0) return nullptr;
  Journal* j = owner_of(fd);
  return j != nullptr && j->redo() ? j : nullptr;
}

}  // namespace

namespace open_journals {

void add(int fd, Journal* j) {
  std::lock_guard<std::mutex> g(g_mu);
  g_attached.emplace_back(fd, j);
}

void remove(Journal* j) {
  std::lock_guard<std::mutex> g(g_mu);
  for (auto it = g_attached.begin(); it != g_attached.end();) {
    it = it->second == j ? g_attached.erase(it) : std::next(it);
  }
}

void redo_commits(int delta) { g_redo_active.fetch_add(delta); }

// Another attached descriptor on the same device and inode that finds the byte free shows the lock
// is this process's; fd's own probe then confirms it is still held. The first such descriptor
// decides.
bool holds_lock(int fd, uint64_t offset) {
  struct stat file;
  if (::fstat(fd, &file) != 0) return false;
  std::vector<int> others;
  {
    std::lock_guard<std::mutex> g(g_mu);
    for (const auto& [f, owner] : g_attached) {
      if (f != fd) others.push_back(f);
    }
  }
  for (int f : others) {
    struct stat st;
    if (::fstat(f, &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
    auto elsewhere = byte_locked_elsewhere(f, offset);
    if (!elsewhere.is_ok() || elsewhere.value()) continue;
    // Free for `f`: its own lock, unless the byte was let go meanwhile.
    auto still = byte_locked_elsewhere(fd, offset);
    return still.is_ok() && still.value();
  }
  return false;
}

}  // namespace open_journals

Status journal_before_write(int fd, uint64_t offset, const void* data, uint64_t length,
                            bool* absorbed) {
  *absorbed = false;
  Journal* j = owner_of(fd);
  if (j == nullptr || !j->active()) return Status::ok();
  return j->write(fd, offset, data, length, absorbed);
}

Status journal_before_writes(int fd, const std::vector<JournalSpan>& spans) {
  Journal* j = owner_of(fd);
  if (j == nullptr || !j->active()) return Status::ok();
  return j->before_writes(fd, spans);
}

Status journal_read(int fd, uint64_t offset, size_t length, std::string& out, bool* handled) {
  *handled = false;
  Journal* j = redo_owner_of(fd);
  if (j == nullptr) return Status::ok();
  // Sized for the journal to fill, then shrunk to what it gave if handled, or emptied.
  out.resize(length);
  size_t got = 0;
  Status s = j->read(fd, offset, out.data(), length, &got, handled);
  out.resize(*handled ? got : 0);
  return s;
}

bool journal_size(int fd, uint64_t* size) {
  Journal* j = redo_owner_of(fd);
  return j != nullptr && j->size(fd, size);
}

Status journal_truncate(int fd, uint64_t length, bool* absorbed) {
  *absorbed = false;
  Journal* j = redo_owner_of(fd);
  if (j == nullptr) return Status::ok();
  return j->truncate(fd, length, absorbed);
}

bool journal_keep_lock(int fd, uint64_t offset) {
  // Uses owner_of, not redo_owner_of: the answer does not depend on a synced commit being under
  // way.
  Journal* j = owner_of(fd);
  return j != nullptr && j->keep_lock(fd, offset);
}

}  // namespace xbase
