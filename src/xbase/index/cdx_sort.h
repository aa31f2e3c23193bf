// The external sorter of a bulk tag build: the entries sorted in runs of
// bounded memory, spilled to an unnamed temporary file and merged, and the
// entries one level of the new tree hands to the level above.
#ifndef XBASE_CDX_SORT_H_
#define XBASE_CDX_SORT_H_

#include <cerrno>
#include <cstring>

#include "xbase/index/cdx_internal.h"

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

  Status append(std::string_view data);

  // Reads `n` bytes at `at` (all written before) into `out`.
  Status read(uint64_t at, size_t n, std::string& out);

 private:
  Status failure(const char* what) const {
    return Status::system_error(dir_ + ": temporary build file: " + what, errno);
  }
  std::string dir_;
  int fd_ = -1;
  uint64_t end_ = 0;
};

// Sorts the entries of a tag being built in bounded memory: entries gather
// in a run that, with its sort slots, takes at most `run_bytes`; a full run
// is sorted and written to an unnamed temporary file beside the index, and
// the runs are merged at the end. A tag that fits in one run never touches
// the disk.
class EntrySorter {
 public:
  static constexpr size_t kReadBytes = 64u << 10;

  EntrySorter(const TagImpl& order, size_t key_length, std::string dir, size_t run_bytes)
      : order_(order), kl_(key_length), width_(key_length + 4), file_(std::move(dir)),
        run_entries_(std::max<size_t>(16, run_bytes / (key_length + 4 + sizeof(Slot)))) {
    // Pages of the reservations that a small tag never touches take no memory.
    run_.reserve(run_entries_ * width_);
    index_.reserve(run_entries_);
  }
  EntrySorter(const EntrySorter&) = delete;
  EntrySorter& operator=(const EntrySorter&) = delete;

  Status add(std::string_view key, uint32_t recno);

  // Ends the input: afterwards next() gives the entries in order.
  Status finish();

  // The next entry in order (key, recno); false at the end.
  Result<bool> next(std::string_view& key, uint32_t& recno);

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

  // An entry of the run being sorted: the collation weights of its first
  // 16 key bytes (big-endian, so that most comparisons are of integers
  // alone) and its place in the run.
  struct Slot {
    uint64_t head, tail;
    uint32_t at;
  };
  void sort_run();

  // Writes the current run, sorted, to the temporary file.
  Status spill();

  Status fill(Run& r);

  const TagImpl& order_;
  size_t kl_, width_;
  TempFile file_;
  const size_t run_entries_;  // most entries a run holds
  std::string run_;  // entries of the current run: key bytes + LE recno
  std::vector<Slot> index_;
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

  Status add(std::string_view key, uint32_t recno, uint32_t child);

  // Ends writing; next() then gives the entries from the first.
  Status rewind();
  Result<bool> next(std::string_view& key, uint32_t& recno, uint32_t& child);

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
