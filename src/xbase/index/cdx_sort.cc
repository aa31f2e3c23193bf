// The external sorter of a bulk tag build and the temporary file it
// spills to.
#include "xbase/index/cdx_sort.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

namespace xbase {
namespace cdx_internal {

// Opens the file only on the first append, in the directory given at construction. It writes at
// end_ with pwrite, retrying on EINTR and continuing after short writes. end_ moves only once
// every byte is written, so after a failed write size() still ends at the last whole append.
Status TempFile::append(std::string_view data) {
  if (fd_ < 0) {
    fd_ = env().open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // A file system without unnamed files: a named one, unlinked at once.
      std::string name = dir_ + "/cdxbuildXXXXXX";
      fd_ = ::mkstemp(name.data());
      if (fd_ < 0) return failure("create");
      env().unlink(name.c_str());
    }
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = env().pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(end_ + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return failure("write");
    }
    done += static_cast<size_t>(w);
  }
  end_ += data.size();
  return Status::ok();
}

// Fills out with exactly n bytes, looping over short reads. A read of zero bytes means the file
// ended before n bytes, and that is reported as an I/O error rather than a system error.
Status TempFile::read(uint64_t at, size_t n, std::string& out) {
  out.resize(n);
  size_t done = 0;
  while (done < n) {
    ssize_t got = env().pread(fd_, out.data() + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? failure("read") : Status::io(dir_ + ": temporary build file ends early");
    done += static_cast<size_t>(got);
  }
  return Status::ok();
}

// Packs the first 16 key bytes, through the weights when the tag has them, big-endian into head
// and tail, with zero bytes past the key's length. For example, with kl_ 3 and the unweighted key
// "ABC", head is 0x4142430000000000 and tail is 0. The slot's at is the entry's number in the run,
// taken before the entry is appended. A run that reaches run_entries_ entries is spilled at once.
Status EntrySorter::add(std::string_view key, uint32_t recno) {
  const std::array<uint8_t, 256>* w = order_.weights_;
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  uint64_t part[2] = {0, 0};
  for (size_t j = 0; j < 16; ++j) {
    uint64_t b = j < kl_ ? (w ? (*w)[k[j]] : k[j]) : 0;
    part[j / 8] = (part[j / 8] << 8) | b;
  }
  index_.push_back(Slot{part[0], part[1], static_cast<uint32_t>(run_.size() / width_)});
  run_.append(key.data(), kl_);
  char r[4];
  cdx::put_le32(reinterpret_cast<uint8_t*>(r), recno);
  run_.append(r, 4);
  if (run_.size() >= run_entries_ * width_) return spill();
  return Status::ok();
}

// With no temporary file, every entry is still in run_ and is sorted in place. Otherwise the last
// run is spilled and the in-memory buffers are freed. kReadBytes is then shared among the runs in
// whole entries, with at least 16 entries each. For example, 4 runs of width 14 get 65536 / 4 / 14
// * 14 = 16380 bytes each.
Status EntrySorter::finish() {
  if (!file_.is_open()) {
    sort_run();
    return Status::ok();
  }
  if (!run_.empty()) {
    Status s = spill();
    if (!s) return s;
  }
  std::string().swap(run_);
  std::vector<Slot>().swap(index_);
  size_t buffer = std::max(width_ * 16, kReadBytes / runs_.size() / width_ * width_);
  for (Run& r : runs_) r.buffer_bytes = buffer;
  for (size_t i = 0; i < runs_.size(); ++i) {
    Status s = fill(runs_[i]);
    if (!s) return s;
    if (!runs_[i].empty()) heap_.push_back(i);
  }
  std::make_heap(heap_.begin(), heap_.end(), heap_order());
  return Status::ok();
}

// In memory, the entries come from index_ in its sorted order.
Result<bool> EntrySorter::next(std::string_view& key, uint32_t& recno) {
  if (!file_.is_open()) {
    if (pos_ >= index_.size()) return false;
    const char* e = run_.data() + static_cast<size_t>(index_[pos_++].at) * width_;
    key = std::string_view(e, kl_);
    recno = cdx::get_le32(reinterpret_cast<const uint8_t*>(e + kl_));
    return true;
  }
  if (last_ != kNoRun) {
    // The run whose entry was handed out last moves on now (its buffer
    // held the entry until the caller was done with it).
    Run& r = runs_[last_];
    r.at += width_;
    if (r.empty()) {
      Status s = fill(r);
      if (!s) return s;
    }
    if (!r.empty()) {
      heap_.push_back(last_);
      std::push_heap(heap_.begin(), heap_.end(), heap_order());
    }
    last_ = kNoRun;
  }
  // An empty heap means every run has been read to its end.
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), heap_order());
  last_ = heap_.back();
  heap_.pop_back();
  const Run& r = runs_[last_];
  key = r.key();
  recno = r.recno();
  return true;
}

void EntrySorter::sort_run() {
  auto at = [&](uint32_t i) { return run_.data() + static_cast<size_t>(i) * width_; };
  // Weights compare as the tag does byte by byte: differing heads decide
  // alone, equal ones leave it to the rest of the entries.
  const size_t skip = std::min<size_t>(kl_, 16);
  // Head and tail decide alone when they differ. On a tie, compare sees only the key bytes past
  // the first 16, plus the record numbers; for keys of 16 bytes or fewer that is the record
  // numbers alone.
  std::sort(index_.begin(), index_.end(), [&](const Slot& a, const Slot& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.tail != b.tail) return a.tail < b.tail;
    const char* x = at(a.at);
    const char* y = at(b.at);
    return compare(std::string_view(x + skip, kl_ - skip), cdx::get_le32(reinterpret_cast<const uint8_t*>(x + kl_)),
                   std::string_view(y + skip, kl_ - skip), cdx::get_le32(reinterpret_cast<const uint8_t*>(y + kl_))) < 0;
  });
  pos_ = 0;
}

// The run's file range [next, end) is written in sorted order through a buffer of about 1 MiB.
// Clearing run_ and index_ keeps their capacity for the next run.
Status EntrySorter::spill() {
  sort_run();
  Run r;
  r.next = file_.size();
  r.kl = kl_;
  std::string out;
  out.reserve(std::min(run_.size(), size_t{1} << 20) + width_);
  for (const Slot& i : index_) {
    out.append(run_.data() + static_cast<size_t>(i.at) * width_, width_);
    if (out.size() >= (size_t{1} << 20)) {
      Status s = file_.append(out);
      if (!s) return s;
      out.clear();
    }
  }
  Status s = file_.append(out);
  if (!s) return s;
  r.end = file_.size();
  runs_.push_back(std::move(r));
  run_.clear();
  index_.clear();
  return Status::ok();
}

// Reads the run's next chunk of up to buffer_bytes, a whole number of entries. Once the range is
// used up, buf stays empty, so empty() is true and the run leaves the merge.
Status EntrySorter::fill(Run& r) {
  r.buf.clear();
  r.at = 0;
  if (r.next >= r.end) return Status::ok();
  size_t n = static_cast<size_t>(std::min<uint64_t>(r.buffer_bytes, r.end - r.next));
  Status s = file_.read(r.next, n, r.buf);
  if (!s) return s;
  r.next += n;
  return Status::ok();
}

// Each entry is the key, then the record number and the child page, both little-endian. Entries
// stay in buf_ until it reaches kMemoryBytes; the first flush creates the file, and after that
// buf_ is flushed every kChunkBytes.
Status LevelEntries::add(std::string_view key, uint32_t recno, uint32_t child) {
  buf_.append(key.data(), kl_);
  uint8_t b[8];
  cdx::put_le32(b, recno);
  cdx::put_le32(b + 4, child);
  buf_.append(reinterpret_cast<const char*>(b), 8);
  if (buf_.size() >= (file_.is_open() ? kChunkBytes : kMemoryBytes)) {
    Status s = file_.append(buf_);
    if (!s) return s;
    buf_.clear();
  }
  return Status::ok();
}

// With a file, whatever is still buffered is written first, so that every entry is read back from
// the file, in order.
Status LevelEntries::rewind() {
  if (file_.is_open() && !buf_.empty()) {
    Status s = file_.append(buf_);
    if (!s) return s;
    buf_.clear();
  }
  read_at_ = 0;
  at_ = file_.is_open() ? buf_.size() : 0;
  if (file_.is_open()) buf_.clear();
  return Status::ok();
}

// Once the buffer is used up, the next chunk is read in whole entries. For example, with width 18
// a chunk is 65536 / 18 * 18 = 65520 bytes.
Result<bool> LevelEntries::next(std::string_view& key, uint32_t& recno, uint32_t& child) {
  if (at_ >= buf_.size()) {
    if (!file_.is_open() || read_at_ >= file_.size()) return false;
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkBytes / width_ * width_, file_.size() - read_at_));
    Status s = file_.read(read_at_, n, buf_);
    if (!s) return s;
    read_at_ += n;
    at_ = 0;
  }
  const char* e = buf_.data() + at_;
  key = std::string_view(e, kl_);
  recno = cdx::get_le32(reinterpret_cast<const uint8_t*>(e + kl_));
  child = cdx::get_le32(reinterpret_cast<const uint8_t*>(e + kl_ + 4));
  at_ += width_;
  return true;
}

}  // namespace cdx_internal
}  // namespace xbase
