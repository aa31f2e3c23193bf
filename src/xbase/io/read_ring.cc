#include "xbase/io/read_ring.h"

#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace xbase {
namespace {

constexpr unsigned kEntries = 64;

// Moves on in the child of every fork: a ring made before it is the
// parent's (a pid looked up at each batch would cost a system call).
std::atomic<unsigned> g_forks{0};
void note_fork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// The submission queue, the completion queue (twice as long) and the
// submission entries are three mappings of the ring's file; the kernel
// moves the submission head and the completion tail, we the others.
class Ring {
 public:
  Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  ~Ring() { unmap(); }

  bool ready() {
    static const bool watched = ::pthread_atfork(nullptr, nullptr, note_fork) == 0;
    if (!watched) return false;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (fd_ >= 0 && forks_ == forks) return true;
    if (fd_ >= 0) unmap();  // a child's copy of its parent's ring
    if (failed_ && forks_ == forks) return false;
    forks_ = forks;
    failed_ = !setup();
    if (failed_) unmap();
    return !failed_;
  }

  bool run(int fd, Env::Read* reads, size_t count);

 private:
  static unsigned load(const unsigned* p) {
    return std::atomic_ref<unsigned>(*const_cast<unsigned*>(p)).load(std::memory_order_acquire);
  }
  static void store(unsigned* p, unsigned v) {
    std::atomic_ref<unsigned>(*p).store(v, std::memory_order_release);
  }
  bool setup();
  void unmap();
  // Takes every completion the kernel has posted.
  void reap(int fd, Env::Read* reads, size_t* completed);

  int fd_ = -1;
  unsigned forks_ = 0;
  bool failed_ = false;
  void* sq_ = MAP_FAILED;
  size_t sq_size_ = 0;
  void* cq_ = MAP_FAILED;
  size_t cq_size_ = 0;
  void* sqes_ = MAP_FAILED;
  size_t sqes_size_ = 0;
  unsigned sq_entries_ = 0;
  unsigned* sq_head_ = nullptr;
  unsigned* sq_tail_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* sq_array_ = nullptr;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
};

bool Ring::setup() {
  io_uring_params p;
  std::memset(&p, 0, sizeof p);
  fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, kEntries, &p));
  if (fd_ < 0) return false;
  sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
  sq_ = ::mmap(nullptr, sq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
               IORING_OFF_SQ_RING);
  cq_ = ::mmap(nullptr, cq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
               IORING_OFF_CQ_RING);
  sqes_ = ::mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                 IORING_OFF_SQES);
  if (sq_ == MAP_FAILED || cq_ == MAP_FAILED || sqes_ == MAP_FAILED) return false;
  auto* sq = static_cast<char*>(sq_);
  auto* cq = static_cast<char*>(cq_);
  sq_entries_ = p.sq_entries;
  sq_head_ = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
  sq_tail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
  sq_mask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
  sq_array_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
  cq_head_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
  cq_tail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
  cq_mask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
  cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
  // Reads of the completion queue need it as long as the submissions.
  return p.cq_entries >= p.sq_entries;
}

void Ring::unmap() {
  if (sq_ != MAP_FAILED) ::munmap(sq_, sq_size_);
  if (cq_ != MAP_FAILED) ::munmap(cq_, cq_size_);
  if (sqes_ != MAP_FAILED) ::munmap(sqes_, sqes_size_);
  sq_ = cq_ = sqes_ = MAP_FAILED;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Ring::reap(int fd, Env::Read* reads, size_t* completed) {
  unsigned head = *cq_head_;
  const unsigned tail = load(cq_tail_);
  for (; head != tail; ++head) {
    const io_uring_cqe& c = cqes_[head & cq_mask_];
    Env::Read& r = reads[c.user_data];
    if (c.res >= 0) {
      r.done = c.res;
      r.error = 0;
    } else {
      // Read again the plain way: its error (or its bytes) are the answer.
      do {
        r.done = ::pread(fd, r.buf, r.n, r.offset);
      } while (r.done < 0 && errno == EINTR);
      r.error = r.done < 0 ? errno : 0;
    }
    ++*completed;
  }
  store(cq_head_, head);
}

bool Ring::run(int fd, Env::Read* reads, size_t count) {
  size_t next = 0, completed = 0;
  const unsigned first_head = load(sq_head_);
  while (completed < count) {
    // At most a ring's worth in flight: the completions always fit.
    unsigned tail = *sq_tail_;
    while (next < count && next - completed < sq_entries_) {
      const unsigned i = tail & sq_mask_;
      auto& e = static_cast<io_uring_sqe*>(sqes_)[i];
      std::memset(&e, 0, sizeof e);
      e.opcode = IORING_OP_READ;
      e.fd = fd;
      e.addr = reinterpret_cast<uintptr_t>(reads[next].buf);
      e.len = static_cast<uint32_t>(reads[next].n);
      e.off = static_cast<uint64_t>(reads[next].offset);
      e.user_data = next;
      sq_array_[i] = i;
      ++tail;
      ++next;
    }
    store(sq_tail_, tail);
    const unsigned unsent = tail - load(sq_head_);
    long r = ::syscall(__NR_io_uring_enter, fd_, unsent, 1u, IORING_ENTER_GETEVENTS, nullptr, 0);
    if (r < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
      const unsigned taken = load(sq_head_) - first_head;
      if (taken == completed) {
        // Nothing of ours left with the kernel: the ring goes (with the
        // entries it did not take) and the reads are done the plain way.
        unmap();
        failed_ = true;
        return false;
      }
    }
    reap(fd, reads, &completed);
  }
  return true;
}

}  // namespace

bool read_ring_batch(int fd, Env::Read* reads, size_t count) {
  if (count == 0) return true;
  thread_local Ring ring;
  if (!ring.ready()) return false;
  return ring.run(fd, reads, count);
}

}  // namespace xbase
