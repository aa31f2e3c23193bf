// A commit's changes to one file, in memory (the format of their batch
// in the log: redo_log_codec.h).
#include "xbase/commit/pending_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "xbase/commit/dbf_io.h"
#include "xbase/io/env.h"

namespace xbase {

using core::Status;

namespace {

// A table's or memo file's header bytes a commit writes: the count, the
// next free block.
constexpr uint64_t kDataHeader = 32;
// A piece grows in place up to this many bytes; past them the next bytes
// start a piece of their own. A piece past a few pages takes room for
// all of them at once: what it moves as it grows stays small, and memory
// is touched only where bytes are written.
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kSmallPiece = size_t{64} << 10;

}  // namespace

PendingFile::PendingFile(std::string name, bool is_index, uint64_t base)
    : name_(std::move(name)), is_index_(is_index), base_(base), size_(base) {}

PendingFile PendingFile::from_batch(std::string name, bool is_index, uint64_t size, uint64_t cut) {
  PendingFile f;
  f.name_ = std::move(name);
  f.is_index_ = is_index;
  f.size_ = size;
  f.cut_ = cut;
  return f;
}

// A write goes over the pieces it meets in place, and what it covers of
// none goes to the end of the piece before it when that ends where it
// starts (grown in place, up to kPieceBytes), else into a piece of its
// own. bytes_moved_ counts every byte copied into a piece: the bytes
// written, and those a piece's growth moves to its new place. Under a gap
// the writer's word on the file's bytes (`old_bytes`) goes to known_, for
// read_old() to take instead of reading the file.
Status PendingFile::write(uint64_t off, const char* data, size_t n, const OldBytes& old_bytes) {
  if (n == 0) return Status::ok();
  const uint64_t to = off + n;
  // The first piece the write meets (or the first after its start).
  auto it = pieces_.upper_bound(off);
  if (it != pieces_.begin() && std::prev(it)->first + std::prev(it)->second.size() > off) --it;
  for (uint64_t at = off; at < to;) {
    const char* from = data + (at - off);
    if (it != pieces_.end() && it->first <= at) {
      // Over a piece: its bytes in place.
      const uint64_t end = std::min<uint64_t>(to, it->first + it->second.size());
      std::memcpy(it->second.data() + (at - it->first), from, static_cast<size_t>(end - at));
      bytes_moved_ += end - at;
      at = end;
      ++it;
      continue;
    }
    // A gap no earlier write covers, up to the next piece.
    const uint64_t end = it != pieces_.end() && it->first < to ? it->first : to;
    const auto length = static_cast<size_t>(end - at);
    if (old_bytes) {
      // What the file holds under it.
      Known k{end - at, std::string()};
      if (old_bytes(at, end - at, &k.bytes) && k.bytes.size() <= k.length) known_[at] = std::move(k);
    }
    auto before = it != pieces_.begin() ? std::prev(it) : pieces_.end();
    if (before != pieces_.end() && before->first + before->second.size() == at &&
        before->second.size() + length <= kPieceBytes) {
      std::string& bytes = before->second;
      // Grown in place (a growth moves what it holds, geometrically less
      // often as it grows).
      if (bytes.size() + length > bytes.capacity()) {
        bytes_moved_ += bytes.size();
        if (bytes.size() + length > kSmallPiece) bytes.reserve(kPieceBytes);
      }
      bytes.append(from, length);
    } else {
      pieces_.emplace_hint(it, at, std::string(from, length));
    }
    bytes_moved_ += length;
    at = end;
  }
  size_ = std::max(size_, to);
  return Status::ok();
}

uint64_t PendingFile::run_length(Piece first, Piece last) {
  if (first == last) return 0;
  const Piece end = std::prev(last);
  return end->first + end->second.size() - first->first;
}

void PendingFile::truncate(uint64_t length) {
  // (A later write past the cut covers no earlier write there.)
  known_.clear();
  size_ = length;
  cut_ = std::min(cut_, length);
  for (auto it = pieces_.lower_bound(length); it != pieces_.end();) it = pieces_.erase(it);
  if (!pieces_.empty()) {
    auto& [at, bytes] = *std::prev(pieces_.end());
    if (at + bytes.size() > length) bytes.resize(static_cast<size_t>(length - at));
  }
}

void PendingFile::overwrite(uint64_t at, char byte) {
  auto it = pieces_.upper_bound(at);
  if (it == pieces_.begin()) return;
  --it;
  if (at < it->first + it->second.size()) it->second[static_cast<size_t>(at - it->first)] = byte;
}

uint64_t PendingFile::length(uint64_t now) const { return cut_ != kNoCut ? size_ : std::max(size_, now); }

Status PendingFile::read(int fd, uint64_t off, char* out, size_t n, size_t* got) const {
  *got = 0;
  uint64_t end = off + n;
  // Bytes of one piece (a page the commit wrote, read again): no need to
  // look at the file.
  if (auto it = pieces_.upper_bound(off); it != pieces_.begin() && n > 0) {
    --it;
    if (it->first + it->second.size() >= end) {
      std::memcpy(out, it->second.data() + (off - it->first), n);
      *got = n;
      return Status::ok();
    }
  }
  if (end > size_ && (cut_ != kNoCut || end > seen_)) {
    // Past what this commit knows the file may have grown (another
    // program appends while the commit changes a record).
    uint64_t now = 0;
    if (cut_ == kNoCut) {
      auto raw = file_size_raw(fd);
      if (!raw.is_ok()) return raw.status();
      now = raw.value();
      seen_ = std::max(seen_, now);
    }
    end = std::min(end, length(now));
  }
  if (off >= end) return Status::ok();
  // The file's own bytes first (zeros past a cut), then this commit's.
  const uint64_t from_file = cut_ == kNoCut ? end : std::min(end, std::max(off, cut_));
  size_t read = 0;
  while (off + read < from_file) {
    const ssize_t r = env().pread(fd, out + read, static_cast<size_t>(from_file - off - read),
                                  static_cast<off_t>(off + read));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Status::system_error("read", errno);
    if (r == 0) break;
    read += static_cast<size_t>(r);
  }
  std::memset(out + read, 0, static_cast<size_t>(end - off) - read);
  auto it = pieces_.upper_bound(off);
  if (it != pieces_.begin()) --it;
  for (; it != pieces_.end() && it->first < end; ++it) {
    const uint64_t a = std::max(off, it->first), b = std::min(end, it->first + it->second.size());
    if (a < b) std::memcpy(out + (a - off), it->second.data() + (a - it->first), static_cast<size_t>(b - a));
  }
  *got = static_cast<size_t>(end - off);
  return Status::ok();
}

Status PendingFile::apply(int fd, const std::string& what) const {
  // A cut (an exclusive open's zap) goes first; nothing else ever makes
  // the file shorter: what another program appended meanwhile stays.
  uint64_t written = 0;
  if (cut_ != kNoCut) {
    if (env().truncate(fd, static_cast<off_t>(cut_)) != 0) return Status::system_error("truncate " + what, errno);
    written = cut_;
  }
  // Only the bytes the commit wrote (pieces next to each other go out in
  // one call): never a byte it did not change. A table's or memo file's
  // header (the count, the next free block) goes after the records and
  // blocks it counts, so that it never counts one that is not there (the
  // index's, with its change counter, goes first: readers without the
  // lock look at the counter after the pages).
  std::vector<Env::Write> body, head;
  for_each_run([&](uint64_t start, Piece first, Piece last) {
    std::vector<Env::Write>& to = !is_index_ && start < kDataHeader ? head : body;
    for (Piece p = first; p != last; ++p) {
      to.push_back(Env::Write{p->second.data(), p->second.size(), static_cast<off_t>(p->first), 0, 0});
    }
    written = std::max<uint64_t>(written, start + run_length(first, last));
  });
  for (auto* writes : {&body, &head}) {
    if (writes->empty()) continue;
    if (Status s = write_all_many_raw(fd, writes->data(), writes->size()); !s) return s;
  }
  if (size_ <= written) return Status::ok();
  // No shorter than when the commit first touched it: a file is made
  // shorter only by a cut, and a commit's files are cut by nobody else
  // while it holds their index lock.
  if (cut_ == kNoCut && size_ <= base_) return Status::ok();
  // A length the commit set past its last byte: the file grows to it,
  // unless it is that long already.
  auto now = file_size_raw(fd);
  if (!now.is_ok()) return now.status();
  if (now.value() >= size_) return Status::ok();
  if (env().truncate(fd, static_cast<off_t>(size_)) != 0) return Status::system_error("truncate " + what, errno);
  return Status::ok();
}

bool PendingFile::known_run(const std::map<uint64_t, Known>& known, uint64_t at, uint64_t n, std::string* out) {
  out->clear();
  bool ended = false;
  for (uint64_t pos = at; pos < at + n;) {
    auto it = known.find(pos);
    if (it == known.end() || pos + it->second.length > at + n) return false;
    const Known& k = it->second;
    // Past where a part found the file's end, nothing.
    if (ended && !k.bytes.empty()) return false;
    out->append(k.bytes);
    ended = ended || k.bytes.size() < k.length;
    pos += k.length;
  }
  return true;
}

Status PendingFile::read_old(int fd) {
  old_.clear();
  Status s;
  for_each_run([&](uint64_t at, Piece first, Piece last) {
    if (!s) return;
    const uint64_t n = run_length(first, last);
    std::string was;
    if (!known_run(known_, at, n, &was)) s = read_some_raw(fd, at, static_cast<size_t>(n), was);
    if (s && !was.empty()) old_.emplace(at, std::move(was));
  });
  return s;
}

void PendingFile::add_old(uint64_t at, std::string bytes) {
  auto last = old_.empty() ? old_.end() : std::prev(old_.end());
  if (last != old_.end() && last->first + last->second.size() == at) {
    last->second += bytes;
  } else {
    old_.emplace(at, std::move(bytes));
  }
}

bool PendingFile::old_byte(uint64_t at, char* out) const {
  auto it = old_.upper_bound(at);
  if (it == old_.begin()) return false;
  --it;
  if (at >= it->first + it->second.size()) return false;
  *out = it->second[static_cast<size_t>(at - it->first)];
  return true;
}

}  // namespace xbase
