// The salt of a journal's or redo log's commit (journal.h, redo_log.h).
#include "xbase/commit/journal_salt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace xbase {

// A key drawn from the kernel once a process (and again in the child of
// every fork, which would otherwise share its parent's sequence), mixed
// with a count of the commits: two commits, of one process or of two,
// share a salt only by a chance of one in 2^32, as with a draw for each,
// so a commit does not take the records an earlier, longer one left
// further on in the journal for its own. One draw per process, not one
// per commit.
namespace {

std::atomic<uint64_t> g_salt_key{0};  // 0: draw one
std::atomic<uint64_t> g_salt_count{0};

void forget_salt_key() { g_salt_key.store(0, std::memory_order_relaxed); }

uint64_t draw_salt_key() {
  uint64_t key = 0;
  while (::getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
    if (errno != EINTR) {
      // No kernel source: this process's own id and the clock still set
      // it apart from every other writer.
      auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      key = static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(::getpid()) << 32);
      break;
    }
  }
  return key | 1;  // never 0
}

// splitmix64's finalizer: a bijection, so distinct counts give distinct
// mixes.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t new_salt() {
  static const bool watched = ::pthread_atfork(nullptr, nullptr, forget_salt_key) == 0;
  uint64_t key = g_salt_key.load(std::memory_order_relaxed);
  if (key == 0 || !watched) {
    key = draw_salt_key();
    g_salt_key.store(key, std::memory_order_relaxed);
  }
  const uint64_t n = g_salt_count.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint32_t>(mix(key + n * 0x9E3779B97F4A7C15ull) >> 16);
}
}  // namespace xbase
