// The changes of a commit to its files, kept in memory while it runs
// and written to the redo log as one batch (redo_log.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "core/status.h"

namespace xbase {

// The changes of one commit to one file (in memory while the commit runs,
// or read back from a batch of the log): the bytes it wrote, the length it
// cut the file to, and nothing else. However the writes of a long commit
// fall (a reindex writes page after page, backwards, over each other),
// each byte is copied a bounded number of times, and the pieces hold the
// bytes last written, none overlapping.
//
// One thread at a time: even read() (const) notes what it learnt of the
// file's length.
class PendingFile {
 public:
  static constexpr uint64_t kNoCut = ~uint64_t{0};
  using Pieces = std::map<uint64_t, std::string>;
  using Piece = Pieces::const_iterator;

  PendingFile() = default;
  // A commit's first touch of `name` (in the log's directory): `base` the
  // file's length then, where its writer knew it without asking the file
  // system (0: not known).
  PendingFile(std::string name, bool is_index, uint64_t base);
  // A file of a batch read back from the log, as its record tells it: the
  // length after the commit and the cut (kNoCut: none). Its bytes come
  // with write(), the bytes they went over with add_old().
  static PendingFile from_batch(std::string name, bool is_index, uint64_t size, uint64_t cut = kNoCut);

  const std::string& name() const { return name_; }
  bool is_index() const { return is_index_; }
  // The file's length when the commit first touched it (0: not known, or a
  // batch read back).
  uint64_t base() const { return base_; }
  // The length the commit cut the file to, the least of them (an exclusive
  // open's zap, say); kNoCut: it cut nothing. Past it the file reads as
  // zeros but for the commit's own bytes.
  uint64_t cut() const { return cut_; }
  // The file's length after the commit, as far as the commit made it.
  uint64_t size() const { return size_; }
  // The bytes written, in pieces: start -> bytes, none overlapping, in the
  // order of the file. Pieces may touch: a run of touching pieces is one
  // stretch the commit wrote (for_each_run()).
  const Pieces& pieces() const { return pieces_; }
  // What the file held under each run of pieces when the commit ended,
  // before its bytes went in (shorter, or none, where the file was): a
  // recovery in the same boot tells by them what another program wrote
  // since. Filled by read_old() or add_old().
  const Pieces& old() const { return old_; }
  // The bytes copied into the pieces so far (what a long commit costs).
  uint64_t bytes_moved() const { return bytes_moved_; }

  // The file's bytes at [off, off + n), shorter where the file ends,
  // where the writer knows them without a read (true).
  using OldBytes = std::function<bool(uint64_t off, uint64_t n, std::string* out)>;
  // The commit writes `n` bytes at `off`; `old` (optional) tells what the
  // file holds under the parts no earlier write of the commit covers, as
  // its writer knew it without a read when the commit first wrote there
  // (under the locks the commit holds to its end, so still the file's when
  // it ends). In memory: it does not fail.
  core::Status write(uint64_t off, const char* data, size_t n, const OldBytes& old = {});
  // The file is cut to `length`: the commit's bytes past it go.
  void truncate(uint64_t length);
  // A byte the commit wrote at `at` becomes `byte`, and nothing else
  // changes; where the commit wrote none, nothing is done.
  void overwrite(uint64_t at, char byte);
  // Calls `each(start, first, last)` for every run of touching pieces in
  // the order of the file: the run starts at `start` and is made of the
  // pieces [first, last).
  template <typename F>
  void for_each_run(F&& each) const {
    for (Piece first = pieces_.begin(); first != pieces_.end();) {
      Piece last = std::next(first);
      for (Piece p = first; last != pieces_.end() && p->first + p->second.size() == last->first; ++p) ++last;
      each(first->first, first, last);
      first = last;
    }
  }
  // The length of the run [first, last).
  static uint64_t run_length(Piece first, Piece last);
  // The file's length as the commit sees it, `now` its length in the file
  // system: another program may have appended meanwhile (unless the
  // commit cut the file, which needs exclusive use; `now` is then not
  // looked at).
  uint64_t length(uint64_t now) const;
  // Reads up to `n` bytes at `off` as the commit sees the file (`fd`):
  // `got` the bytes there, fewer only where the file ends. Fails on the
  // file system's error in reading the file or its length.
  core::Status read(int fd, uint64_t off, char* out, size_t n, size_t* got) const;
  // Writes the changes into the file (no sync): the cut, then the commit's
  // bytes, never a byte it did not change, and the length it set. Fails on
  // the file system's error, named with `what`.
  core::Status apply(int fd, const std::string& what) const;
  // Takes old() from what write() was told, and reads from the file (`fd`)
  // what that does not cover; call it under the locks of the commit, before
  // apply(). Fails on the file system's error.
  core::Status read_old(int fd);
  // Adds to old() the bytes a batch's record tells the file held at `at`
  // (a part that goes on where the last part ends joins it).
  void add_old(uint64_t at, std::string bytes);
  // The byte the file held at `at` before the commit's bytes went in
  // (false: none, the file ended before it).
  bool old_byte(uint64_t at, char* out) const;

 private:
  std::string name_;
  bool is_index_ = false;
  uint64_t base_ = 0;
  uint64_t cut_ = kNoCut;
  uint64_t size_ = 0;
  Pieces pieces_;
  uint64_t bytes_moved_ = 0;
  Pieces old_;
  // What the file held where the commit wrote, as write() was told: start
  // -> the part's length and bytes (shorter where the file ends).
  struct Known {
    uint64_t length = 0;
    std::string bytes;
  };
  std::map<uint64_t, Known> known_;
  // The file was at least this long while the commit ran (nobody cuts a
  // file under its locks): reads below it need not ask.
  mutable uint64_t seen_ = 0;

  // The bytes `known` holds for [at, at + n), when its parts cover all of it.
  static bool known_run(const std::map<uint64_t, Known>& known, uint64_t at, uint64_t n, std::string* out);
};

}  // namespace xbase
