/*
 * Builds and reads back the checksummed records that the journal and log files are made of, and
 * gives recovery its helpers for paths, syncing and locks. checksum() is checksum_start() followed
 * by one checksum_extend(), so bytes that arrive in parts hash the same as when joined.
 * append_record() lays out a 16-byte head, the payload and a trailing checksum over both, and
 * read_record() checks all three before it fills a Record. OthersHeldOut keeps each lock it takes
 * until its destructor lets them go.
 */
#include "xbase/commit/journal_codec.h"

#include <cctype>
#include <cerrno>
#include <chrono>

#include "core/byte_order.h"
#include "core/crc32c.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/open_journals.h"
#include "xbase/io/env.h"
#include "xbase/io/file_lock.h"

namespace xbase::jcodec {

using core::Status;

uint32_t checksum(Sum sum, uint32_t salt, const char* p, size_t n) {
  return checksum_extend(sum, checksum_start(sum, salt), p, n);
}

uint32_t checksum_start(Sum sum, uint32_t salt) {
  char seed[4];
  core::put_le32(seed, salt);
  // The salt's four LE bytes go in first, from 0 for CRC-32C or from the FNV-1a start value, so
  // the same bytes under another salt hash differently.
  return checksum_extend(sum, sum == Sum::kCrc32c ? 0 : 2166136261u, seed, sizeof seed);
}

uint32_t checksum_extend(Sum sum, uint32_t so_far, const char* p, size_t n) {
  if (sum == Sum::kCrc32c) return core::crc32c::extend(so_far, p, n);
  uint32_t h = so_far;
  // FNV-1a: xor the byte in, then multiply by the prime, wrapping modulo 2^32.
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

std::string record(Sum sum, uint32_t salt, char kind, int number, uint8_t flags, uint64_t offset,
                   const std::string& payload) {
  std::string r;
  append_record(r, sum, salt, kind, number, flags, offset, payload.data(), payload.size());
  return r;
}

void append_record(std::string& out, Sum sum, uint32_t salt, char kind, int number, uint8_t flags,
                   uint64_t offset, const char* payload, size_t n) {
  // Head bytes 0-3 are kind, number, flags and a zero; 4-7 the payload length (LE32); 8-15 the
  // offset (LE64). Number and flags keep their low byte only.
  char head[kRecordHead] = {kind, static_cast<char>(number), static_cast<char>(flags), 0};
  core::put_le32(head + 4, static_cast<uint32_t>(n));
  core::put_le64(head + 8, offset);
  const size_t at = out.size();
  out.append(head, kRecordHead);
  out.append(payload, n);
  char c[4];
  // Only this record's head and payload are summed, starting at `at`, not what `out` held before.
  core::put_le32(c, checksum(sum, salt, out.data() + at, kRecordHead + n));
  out.append(c, sizeof c);
}

bool read_record(Sum sum, const std::string& data, size_t at, uint32_t salt, Record* out) {
  if (at + kRecordHead + 4 > data.size()) return false;
  uint64_t len = core::get_le32(data.data() + at + 4);
  // A length beyond the whole buffer is refused first. Example: at 100 with a length of 20 needs
  // 140 bytes, and `next` becomes 140.
  if (len > data.size() || at + kRecordHead + len + 4 > data.size()) return false;
  if (checksum(sum, salt, data.data() + at, kRecordHead + len) != core::get_le32(data.data() + at + kRecordHead + len)) {
    return false;
  }
  out->kind = data[at];
  // Read unsigned, so the number comes back as 0 to 255.
  out->number = static_cast<unsigned char>(data[at + 1]);
  out->flags = static_cast<uint8_t>(data[at + 2]);
  out->offset = core::get_le64(data.data() + at + 8);
  out->payload_at = at + kRecordHead;
  out->payload_length = len;
  out->next = at + kRecordHead + len + 4;
  return true;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  // A path with no slash lives in "."; "/x" gives an empty directory.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status sync_fd(int fd, const std::string& what) {
  if (env().sync(fd, true) != 0) return Status::system_error("sync " + what, errno);
  return Status::ok();
}

Status sync_dir(const std::string& dir) {
  int fd = env().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::system_error("open " + dir, errno);
  Status s = sync_fd(fd, dir);
  env().close(fd);
  return s;
}

OthersHeldOut::~OthersHeldOut() {
  // Unlock errors are dropped here.
  for (const auto& [fd, offset] : held_) unlock_range(fd, offset, 1).ignore_error();  // closing drops it too
}

Status OthersHeldOut::add(int fd, bool table, const std::string& what) {
  const uint64_t offset = table ? lock_offsets::kAppend : lock_offsets::kMemo;
  bool held = false;
  // Waits up to five seconds; kLocked means the holder kept it past that.
  Status s = hold_out_others(fd, offset, std::chrono::milliseconds{5000}, &held);
  if (s.code() == Status::Code::kLocked) {
    return Status::locked(what + " is in use by another program; a commit of a process that died is still to be"
                                 " settled");
  }
  if (held) held_.emplace_back(fd, offset);
  // Success without the lock taken is refused unless this is the process's own commit or
  // open_journals records the lock as held on this fd.
  if (s && !held && !own_commit_ && !open_journals::holds_lock(fd, offset)) {
    return Status::locked(what + " is in use by another station; a commit of a process that died is settled"
                                 " after its own");
  }
  return s;
}

Status OthersHeldOut::add_record(int fd, uint32_t recno, bool* busy) {
  const uint64_t offset = lock_offsets::record(recno);
  bool held = false;
  // A zero wait: one try, no waiting.
  Status s = hold_out_others(fd, offset, std::chrono::milliseconds{0}, &held);
  *busy = s.code() == Status::Code::kLocked;
  if (held) held_.emplace_back(fd, offset);
  // A record someone else holds is reported through `*busy`, not as an error; other failures pass
  // through.
  return *busy ? Status::ok() : s;
}

Status lock_lost_journal(const std::string& path, int* fd) {
  *fd = env().open(path.c_str(), O_RDWR | O_CLOEXEC);
  // No journal at all is success with `*fd` left at -1.
  if (*fd < 0) return errno == ENOENT ? Status::ok() : Status::system_error("open " + path, errno);
  Status s = lock_range_patient(*fd, lock_offsets::kOwn, 1, LockMode::kExclusive, std::chrono::milliseconds{5000});
  if (s.code() == Status::Code::kLocked) s = Status::locked(path + " is being recovered by another process");
  // On any failure the fd is closed and reset, so the caller never has to close it.
  if (!s) {
    env().close(*fd);
    *fd = -1;
  }
  return s;
}

bool is_table_name(const std::string& name) {
  // The extension is compared case-blind: "a.dbf" counts, and a name shorter than four characters
  // never does.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".DBF";
}

}  // namespace xbase::jcodec
