// The external sorter of a bulk tag build: the entries sorted in runs of
// bounded memory, spilled to an unnamed temporary file and merged, and the
// entries one level of the new tree hands to the level above.
#ifndef XBASE_CDX_SORT_H_
#define XBASE_CDX_SORT_H_

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "xbase/cdx_internal.h"

namespace xbase {
namespace cdx_internal {

// An unnamed temporary file in the index's directory, for what a bulk
// build does not keep in memory; created at the first write, gone when
// closed.
class TempFile {
 public:
  explicit TempFile(std::string dir) : dir_(std::move(dir)) {}
  ~TempFile() {
    if (fd_ >= 0) env().close(fd_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  uint64_t size() const { return end_; }

  Status append(std::string_view data) {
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

  // Reads `n` bytes at `at` (all written before) into `out`.
  Status read(uint64_t at, size_t n, std::string& out) {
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

 private:
  Status failure(const char* what) const {
    return Status::io(dir_ + ": temporary build file: " + what + ": " + std::strerror(errno));
  }
  std::string dir_;
  int fd_ = -1;
  uint64_t end_ = 0;
};

// Sorts the entries of a tag being built in bounded memory: entries gather
// in a run of at most kRunBytes; a full run is sorted and written to an
// unnamed temporary file beside the index, and the runs are merged at the
// end. A tag that fits in one run never touches the disk.
class EntrySorter {
 public:
  static constexpr size_t kRunBytes = 8u << 20;
  static constexpr size_t kReadBytes = 64u << 10;

  EntrySorter(const TagImpl& order, size_t key_length, std::string dir)
      : order_(order), kl_(key_length), width_(key_length + 4), file_(std::move(dir)) {
    // Pages of the reservation that a small tag never touches take no memory.
    run_.reserve(kRunBytes);
  }
  EntrySorter(const EntrySorter&) = delete;
  EntrySorter& operator=(const EntrySorter&) = delete;

  Status add(std::string_view key, uint32_t recno) {
    run_.append(key.data(), kl_);
    char r[4];
    cdx::put_le32(reinterpret_cast<uint8_t*>(r), recno);
    run_.append(r, 4);
    if (run_.size() + width_ > kRunBytes) return spill();
    return Status::ok();
  }

  // Ends the input: afterwards next() gives the entries in order.
  Status finish() {
    if (!file_.is_open()) {
      sort_run();
      return Status::ok();
    }
    if (!run_.empty()) {
      Status s = spill();
      if (!s) return s;
    }
    std::string().swap(run_);
    std::vector<uint32_t>().swap(index_);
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

  // The next entry in order (key, recno); false at the end.
  Result<bool> next(std::string_view& key, uint32_t& recno) {
    if (!file_.is_open()) {
      if (pos_ >= index_.size()) return false;
      const char* e = run_.data() + static_cast<size_t>(index_[pos_++]) * width_;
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
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), heap_order());
    last_ = heap_.back();
    heap_.pop_back();
    const Run& r = runs_[last_];
    key = r.key();
    recno = r.recno();
    return true;
  }

 private:
  static constexpr size_t kNoRun = static_cast<size_t>(-1);
  struct Run {
    uint64_t next = 0, end = 0;  // file range still to read
    std::string buf;
    size_t at = 0;  // offset of the current entry in buf
    size_t buffer_bytes = 0;
    size_t kl = 0;
    bool empty() const { return at >= buf.size(); }
    std::string_view key() const { return std::string_view(buf).substr(at, kl); }
    uint32_t recno() const { return cdx::get_le32(reinterpret_cast<const uint8_t*>(buf.data() + at + kl)); }
  };

  int compare(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) const {
    return order_.compare_entry(ka, ra, kb, rb);
  }
  // std::*_heap keeps the largest on top: the run with the smallest entry
  // must compare largest.
  struct HeapOrder {
    const EntrySorter* sorter;
    bool operator()(size_t a, size_t b) const {
      const Run& x = sorter->runs_[a];
      const Run& y = sorter->runs_[b];
      return sorter->compare(x.key(), x.recno(), y.key(), y.recno()) > 0;
    }
  };
  HeapOrder heap_order() const { return HeapOrder{this}; }

  void sort_run() {
    size_t n = run_.size() / width_;
    index_.resize(n);
    for (size_t i = 0; i < n; ++i) index_[i] = static_cast<uint32_t>(i);
    auto at = [&](uint32_t i) { return run_.data() + static_cast<size_t>(i) * width_; };
    std::sort(index_.begin(), index_.end(), [&](uint32_t a, uint32_t b) {
      const char* x = at(a);
      const char* y = at(b);
      return compare(std::string_view(x, kl_), cdx::get_le32(reinterpret_cast<const uint8_t*>(x + kl_)),
                     std::string_view(y, kl_), cdx::get_le32(reinterpret_cast<const uint8_t*>(y + kl_))) < 0;
    });
    pos_ = 0;
  }

  // Writes the current run, sorted, to the temporary file.
  Status spill() {
    sort_run();
    Run r;
    r.next = file_.size();
    r.kl = kl_;
    std::string out;
    out.reserve(std::min(run_.size(), size_t{1} << 20) + width_);
    for (uint32_t i : index_) {
      out.append(run_.data() + static_cast<size_t>(i) * width_, width_);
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

  Status fill(Run& r) {
    r.buf.clear();
    r.at = 0;
    if (r.next >= r.end) return Status::ok();
    size_t n = static_cast<size_t>(std::min<uint64_t>(r.buffer_bytes, r.end - r.next));
    Status s = file_.read(r.next, n, r.buf);
    if (!s) return s;
    r.next += n;
    return Status::ok();
  }

  const TagImpl& order_;
  size_t kl_, width_;
  TempFile file_;
  std::string run_;  // entries of the current run: key bytes + LE recno
  std::vector<uint32_t> index_;
  size_t pos_ = 0;
  std::vector<Run> runs_;
  std::vector<size_t> heap_;
  size_t last_ = kNoRun;
};

// The entries one level of a tag being built hands to the level above (a
// page's largest key, its record number and the page), written and then
// read in order: in memory while they are few, else in a temporary file.
class LevelEntries {
 public:
  static constexpr size_t kMemoryBytes = 1u << 20;
  static constexpr size_t kChunkBytes = 64u << 10;

  LevelEntries(size_t key_length, std::string dir)
      : kl_(key_length), width_(key_length + 8), file_(std::move(dir)) {}

  Status add(std::string_view key, uint32_t recno, uint32_t child) {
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

  // Ends writing; next() then gives the entries from the first.
  Status rewind() {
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
  Result<bool> next(std::string_view& key, uint32_t& recno, uint32_t& child) {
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

 private:
  size_t kl_, width_;
  TempFile file_;
  std::string buf_;
  size_t at_ = 0;
  uint64_t read_at_ = 0;
};

}  // namespace cdx_internal
}  // namespace xbase

#endif  // XBASE_CDX_SORT_H_
