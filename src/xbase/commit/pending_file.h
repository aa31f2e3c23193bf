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
// or read back from a batch of the log): the bytes it wrote, and nothing
// else.
struct PendingFile {
  static constexpr uint64_t kNoCut = ~uint64_t{0};
  std::string name;        // in the log's directory
  bool is_index = false;
  // The file's length when the commit first touched it, where its writer
  // knew it without asking the file system (0: not known, or a batch read
  // back).
  uint64_t base = 0;
  // The length the commit cut the file to (an exclusive open's zap, say),
  // the least of them; kNoCut: it cut nothing. Past it the file reads as
  // zeros but for the commit's own bytes.
  uint64_t cut = kNoCut;
  uint64_t size = 0;       // its length after the commit, as far as the commit made it
  // The bytes written, in pieces: start -> bytes; none overlapping. Pieces
  // may touch: a run of touching pieces is one stretch the commit wrote
  // (for_each_run()). However the writes of a long commit fall (a reindex
  // writes page after page), each byte is copied a bounded number of times.
  std::map<uint64_t, std::string> extents;
  using Piece = std::map<uint64_t, std::string>::const_iterator;
  // The bytes moved into `extents` so far: the bytes written, and those a
  // piece's growth moved to its new place.
  uint64_t bytes_moved = 0;
  // What the file held under each run of pieces when the commit ended,
  // before its bytes went in (shorter, or none, where the file was): a
  // recovery in the same boot tells by them what another program wrote
  // since.
  std::map<uint64_t, std::string> old;
  // What the file held where the commit wrote, as its writer knew it
  // without a read when the commit first wrote there (under the locks the
  // commit holds to its end, so still the file's when it ends): start ->
  // the part's length and bytes (shorter where the file ends). read_old()
  // reads what they do not cover.
  struct Known {
    uint64_t length = 0;
    std::string bytes;
  };
  std::map<uint64_t, Known> known;
  // The file was at least this long while the commit ran (nobody cuts a
  // file under its locks): reads below it need not ask.
  mutable uint64_t seen = 0;

  // The file's bytes at [off, off + n), shorter where the file ends,
  // where the writer knows them without a read (true).
  using OldBytes = std::function<bool(uint64_t off, uint64_t n, std::string* out)>;
  // The commit writes `n` bytes at `off`; `old` (optional) tells what the
  // file holds under the parts no earlier write of the commit covers.
  core::Status write(uint64_t off, const char* data, size_t n, const OldBytes& old = {});
  // The file is cut to `length`.
  void truncate(uint64_t length);
  // Calls `each(start, first, last)` for every run of touching pieces in
  // the order of the file: the run starts at `start` and is made of the
  // pieces [first, last).
  template <typename F>
  void for_each_run(F&& each) const {
    for (Piece first = extents.begin(); first != extents.end();) {
      Piece last = std::next(first);
      for (Piece p = first; last != extents.end() && p->first + p->second.size() == last->first; ++p) ++last;
      each(first->first, first, last);
      first = last;
    }
  }
  // The length of the run [first, last).
  static uint64_t run_length(Piece first, Piece last);
  // The file's length as the commit sees it, `now` its length in the file
  // system: another program may have appended meanwhile (unless the
  // commit cut the file, which needs exclusive use).
  uint64_t length(uint64_t now) const;
  // Reads up to `n` bytes at `off` as the commit sees the file (`fd`);
  // `got` the bytes there.
  core::Status read(int fd, uint64_t off, char* out, size_t n, size_t* got) const;
  // Writes the changes into the file (no sync): the cut, then the
  // commit's bytes.
  core::Status apply(int fd, const std::string& what) const;
  // Takes `old` from `known`, and reads from the file (`fd`) what that
  // does not cover, under the locks of the commit.
  core::Status read_old(int fd);
  // The byte the file held at `at` before the commit's bytes went in
  // (false: none, the file ended before it).
  bool old_byte(uint64_t at, char* out) const;
};

}  // namespace xbase
