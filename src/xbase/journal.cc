// The rollback journal (format in journal.h).
#include "xbase/journal.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/byte_order.h"
#include "xbase/cdx_format.h"
#include "xbase/dbf_io.h"
#include "xbase/env.h"
#include "xbase/file_lock.h"

namespace xbase {
namespace {

using core::Status;

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr size_t kHeaderSize = 16;
constexpr size_t kRecordHead = 16;
constexpr uint64_t kBlock = 512;
constexpr uint8_t kFlagIndex = 1;

std::atomic<bool> g_synced{false};

std::mutex g_mu;
std::vector<std::pair<int, Journal*>> g_attached;

// FNV-1a, seeded with the salt: a record of another journal never passes.
uint32_t checksum(uint32_t salt, const char* p, size_t n, uint32_t h = 2166136261u) {
  for (int i = 0; i < 4; ++i) {
    h ^= (salt >> (8 * i)) & 0xFF;
    h *= 16777619u;
  }
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 16777619u;
  }
  return h;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Data and the size that reaches it (fdatasync): the rest of the inode
// does not decide what a rollback finds.
Status sync_fd(int fd, const std::string& what) {
  if (env().sync(fd, true) != 0) return Status::io(errno_text(("sync " + what).c_str()));
  return Status::ok();
}

// A removed or created name survives a power cut once its directory is synced.
Status sync_dir(const std::string& dir) {
  int fd = env().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::io(errno_text(("open " + dir).c_str()));
  Status s = sync_fd(fd, dir);
  env().close(fd);
  return s;
}

std::string record(uint32_t salt, char kind, int number, uint8_t flags, uint64_t offset,
                   const std::string& payload) {
  std::string r(kRecordHead, '\0');
  r[0] = kind;
  r[1] = static_cast<char>(number);
  r[2] = static_cast<char>(flags);
  core::put_le32(r.data() + 4, static_cast<uint32_t>(payload.size()));
  core::put_le64(r.data() + 8, offset);
  r += payload;
  uint32_t c = checksum(salt, r.data(), r.size());
  r.resize(r.size() + 4);
  core::put_le32(r.data() + r.size() - 4, c);
  return r;
}

}  // namespace

void set_synced_commits(bool on) { g_synced = on; }
bool synced_commits() { return g_synced; }

std::string journal_path_for(const std::string& index_path) {
  char last = index_path.empty() ? 'X' : index_path.back();
  return index_path + ((last >= 'a' && last <= 'z') ? ".jnl" : ".JNL");
}

bool journal_present(const std::string& journal_path) {
  int fd = env().open(journal_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string h;
  Status s = read_some(fd, 0, kHeaderSize, h);
  env().close(fd);
  // A header of zeros (or none) is a finished commit's.
  return !s || h.find_first_not_of('\0') != std::string::npos;
}

Status roll_back_journal(const std::string& journal_path, bool* rolled_back) {
  if (rolled_back) *rolled_back = false;
  int jfd = env().open(journal_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) {
    if (errno == ENOENT) return Status::ok();
    return Status::io(errno_text(("open " + journal_path).c_str()));
  }
  auto size = file_size(jfd);
  std::string data;
  Status s = size.is_ok() ? read_exact(jfd, 0, size.value(), data) : size.status();
  env().close(jfd);
  if (!s) return s;
  const std::string damaged = journal_path + ": the journal of an unfinished commit is damaged;"
                                             " the index cannot be trusted (xbtool reindex)";
  // Cut short before its header was whole, or zeroed when its commit was
  // done: nothing to undo.
  if (data.size() >= kHeaderSize &&
      data.find_first_not_of('\0') < kHeaderSize) {
    if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0 ||
        core::get_le32(data.data() + 12) != checksum(0, data.data(), 12)) {
      return Status::corruption(damaged);
    }
    uint32_t salt = core::get_le32(data.data() + 8);
    struct Target {
      int fd = -1;
      std::string path;
      uint64_t size = 0;
      bool is_index = false;
      uint32_t counter = 0;
    };
    std::vector<Target> targets;
    auto close_all = [&] {
      for (auto& t : targets) {
        if (t.fd >= 0) env().close(t.fd);
      }
    };
    std::string dir = dir_of(journal_path);
    size_t at = kHeaderSize;
    while (at + kRecordHead + 4 <= data.size()) {
      uint64_t len = core::get_le32(data.data() + at + 4);
      if (at + kRecordHead + len + 4 > data.size()) break;  // the torn tail
      uint32_t want = core::get_le32(data.data() + at + kRecordHead + len);
      if (checksum(salt, data.data() + at, kRecordHead + len) != want) break;
      char kind = data[at];
      uint8_t flags = static_cast<uint8_t>(data[at + 2]);
      size_t number = static_cast<unsigned char>(data[at + 1]);
      uint64_t offset = core::get_le64(data.data() + at + 8);
      std::string payload = data.substr(at + kRecordHead, len);
      at += kRecordHead + len + 4;
      if (kind == 'F') {
        if (number != targets.size() || payload.empty() || payload.find('/') != std::string::npos) {
          close_all();
          return Status::corruption(damaged);
        }
        Target t;
        t.path = dir + "/" + payload;
        t.size = offset;
        t.is_index = (flags & kFlagIndex) != 0;
        t.fd = env().open(t.path.c_str(), O_RDWR | O_CLOEXEC);
        if (t.fd < 0) {
          Status e = errno == ENOENT ? Status::corruption(damaged + ": " + t.path + " is missing")
                                     : Status::io(errno_text(("open " + t.path).c_str()));
          close_all();
          return e;
        }
        if (t.is_index) {
          std::string h;
          if (Status r = read_exact(t.fd, cdx::kCounterAt, 4, h); !r) {
            targets.push_back(std::move(t));
            close_all();
            return r;
          }
          t.counter = core::get_le32(h.data());
        }
        targets.push_back(std::move(t));
      } else if (kind == 'B') {
        if (number >= targets.size() || len > kBlock) {
          close_all();
          return Status::corruption(damaged);
        }
        if (Status w = write_all(targets[number].fd, offset, payload); !w) {
          close_all();
          return w;
        }
      } else {
        close_all();
        return Status::corruption(damaged);
      }
    }
    for (auto& t : targets) {
      if (!s) break;
      if (env().truncate(t.fd, static_cast<off_t>(t.size)) != 0) {
        s = Status::io(errno_text(("truncate " + t.path).c_str()));
        break;
      }
      if (t.is_index && t.size >= cdx::kHeadBytes) {
        std::string c(4, '\0');
        core::put_le32(c.data(), t.counter + 1);
        s = write_all(t.fd, cdx::kCounterAt, c);
      }
      if (s) s = sync_fd(t.fd, t.path);
    }
    close_all();
    if (!s) return s;
    if (rolled_back) *rolled_back = !targets.empty();
  }
  // Its header zeroed, not removed: a writer may be about to open it.
  int fd = env().open(journal_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::io(errno_text(("open " + journal_path).c_str()));
  if (data.size() > 0) s = write_all(fd, 0, std::string(kHeaderSize, '\0'));
  if (s) s = sync_fd(fd, journal_path);
  env().close(fd);
  return s;
}

Status recover_index_journal(const std::string& index_path) {
  std::string jpath = journal_path_for(index_path);
  if (!journal_present(jpath)) return Status::ok();
  int fd = env().open(index_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::io(errno_text(("open " + index_path).c_str()));
  Status s = lock_range(fd, lock_offsets::kIndex, 1, LockMode::kExclusive);
  if (s.code() == core::Status::Code::kLocked) {
    // Its writer is alive and finishes (or undoes) the commit itself.
    env().close(fd);
    return Status::ok();
  }
  if (s) {
    s = roll_back_journal(jpath);
    unlock_range(fd, lock_offsets::kIndex, 1).ignore_error();  // closing drops it too
  }
  env().close(fd);
  return s;
}

// ------------------------------------------------------------------ writer

Journal::Journal(std::string path) : path_(std::move(path)), dir_(dir_of(path_)) {}

Journal::~Journal() {
  if (jfd_ >= 0) env().close(jfd_);
  std::lock_guard<std::mutex> g(g_mu);
  for (auto it = g_attached.begin(); it != g_attached.end();) {
    it = it->second == this ? g_attached.erase(it) : std::next(it);
  }
}

void Journal::attach(int fd, const std::string& file_path, bool is_index) {
  File f;
  f.fd = fd;
  f.name = base_of(file_path);
  f.is_index = is_index;
  files_.push_back(std::move(f));
  std::lock_guard<std::mutex> g(g_mu);
  g_attached.emplace_back(fd, this);
}

void Journal::detach(int fd) {
  for (auto it = files_.begin(); it != files_.end();) {
    it = it->fd == fd ? files_.erase(it) : std::next(it);
  }
  std::lock_guard<std::mutex> g(g_mu);
  for (auto it = g_attached.begin(); it != g_attached.end();) {
    it = (it->first == fd && it->second == this) ? g_attached.erase(it) : std::next(it);
  }
}

void Journal::mark_commits(uint64_t offset, std::function<Status()> set_mark) {
  mark_at_ = offset;
  set_mark_ = std::move(set_mark);
}

void Journal::begin() {
  static std::mt19937 rng(std::random_device{}());
  salt_ = static_cast<uint32_t>(rng());
  active_ = true;
  marked_ = false;
  next_number_ = 0;
  for (auto& f : files_) {
    f.number = -1;
    f.saved.clear();
  }
}

// With synced commits the journal is synced before a block it saved is
// overwritten. Records of files' old sizes alone need no sync of their
// own: what is written past a file's old end is counted by nothing until
// a block that does count it is overwritten, and that block's image
// syncs the journal, those records with it.
Status Journal::append(const std::string& records, bool images) {
  if (jfd_ < 0) {
    // Opened for each commit (never kept: whoever finishes it may be
    // another process) and its header zeroed at the end, not removed: a
    // zeroed journal is no journal, and a file that stays costs no
    // directory or size change per commit.
    jfd_ = env().open(path_.c_str(), O_RDWR | O_CLOEXEC);
    bool created = false;
    if (jfd_ < 0 && errno == ENOENT) {
      jfd_ = env().open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      created = true;
    }
    if (jfd_ < 0) return Status::io(errno_text(("create " + path_).c_str()));
    std::string h(kHeaderSize, '\0');
    std::memcpy(h.data(), kMagic, sizeof kMagic);
    core::put_le32(h.data() + 8, salt_);
    core::put_le32(h.data() + 12, checksum(0, h.data(), 12));
    if (Status s = write_all(jfd_, 0, h); !s) return s;
    jend_ = kHeaderSize;
    if (g_synced && created) {
      if (Status s = sync_dir(dir_); !s) return s;
    }
  }
  if (Status s = write_all(jfd_, jend_, records); !s) return s;
  jend_ += records.size();
  if (g_synced && images) return sync_fd(jfd_, path_);
  return Status::ok();
}

Status Journal::save(File& f, uint64_t offset, uint64_t length, std::string& out, bool* images) {
  if (f.number < 0) {
    auto size = file_size(f.fd);
    if (!size.is_ok()) return size.status();
    f.start_size = size.value();
    f.number = next_number_++;
    out += record(salt_, 'F', f.number, f.is_index ? kFlagIndex : 0, f.start_size, f.name);
  }
  uint64_t end = std::min(offset + length, f.start_size);
  for (uint64_t b = offset / kBlock * kBlock; b < end; b += kBlock) {
    if (!f.saved.insert(b).second) continue;
    std::string old;
    if (Status s = read_exact(f.fd, b, std::min(kBlock, f.start_size - b), old); !s) {
      f.saved.erase(b);
      return s;
    }
    out += record(salt_, 'B', f.number, 0, b, old);
    *images = true;
  }
  return Status::ok();
}

Status Journal::before_writes(int fd, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  if (!active_) return Status::ok();
  File* f = nullptr;
  for (auto& x : files_) {
    if (x.fd == fd) f = &x;
  }
  if (f == nullptr) return Status::ok();
  std::string out;
  bool images = false;
  File* mark_in = nullptr;
  if (set_mark_ && !marked_ && !g_synced) {
    for (auto& x : files_) {
      if (x.is_index) mark_in = &x;
    }
    if (mark_in) {
      if (Status s = save(*mark_in, mark_at_, 1, out, &images); !s) return s;
    }
  }
  for (const auto& [off, len] : ranges) {
    if (Status s = save(*f, off, len, out, &images); !s) return s;
  }
  if (out.empty()) return Status::ok();
  if (Status s = append(out, images); !s) return s;
  if (mark_in == nullptr) return Status::ok();
  marked_ = true;
  return set_mark_();
}

Status Journal::before_write(int fd, uint64_t offset, uint64_t length) {
  return before_writes(fd, {{offset, length}});
}

Status Journal::empty_file() {
  if (jfd_ < 0) return Status::ok();
  // The header zeroed: the file keeps its length, so that neither this
  // write nor the next commit's records change its size (a sync then
  // writes data only, no file-system metadata).
  Status s = write_all(jfd_, 0, std::string(kHeaderSize, '\0'));
  if (s && g_synced) s = sync_fd(jfd_, path_);
  env().close(jfd_);
  jfd_ = -1;
  return s;
}

Status Journal::end(bool again) {
  Status s;
  if (jfd_ >= 0 && g_synced) {
    for (auto& f : files_) {
      if (f.number >= 0) {
        s = sync_fd(f.fd, f.name);
        if (!s) break;
      }
    }
  }
  // A failed sync keeps the journal: the commit is not known to be whole.
  if (s) s = empty_file();
  active_ = false;
  if (again) begin();
  return s;
}

Status Journal::abort() {
  if (jfd_ >= 0) {
    env().close(jfd_);
    jfd_ = -1;
  }
  Status s = roll_back_journal(path_);
  active_ = false;
  return s;
}

Status journal_before_write(int fd, uint64_t offset, uint64_t length) {
  Journal* j = nullptr;
  {
    std::lock_guard<std::mutex> g(g_mu);
    for (const auto& [f, owner] : g_attached) {
      if (f == fd) j = owner;
    }
  }
  if (j == nullptr || !j->active()) return Status::ok();
  return j->before_write(fd, offset, length);
}

}  // namespace xbase
