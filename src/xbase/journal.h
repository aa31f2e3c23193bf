// The rollback journal that makes one commit of a table atomic against the
// death of its process (and, with synced commits, against a power cut).
//
// A commit changes the table's record (and its header's count when it
// grows), memo blocks and pages of the structural index. Before any byte of
// those files is overwritten, the old contents of its 512-byte block go to
// the journal beside the index; bytes past a file's size at the start of
// the commit need no image, only that size (a rollback cuts the file back
// to it). The commit is done when the journal's header is zeroed. Until then the
// journal is "hot": a process that finds it with its writer gone (the
// writer holds the index lock, exclusive, for as long as its journal is
// hot, so a granted lock tells) writes the old images back, cuts the files
// to their old sizes and zeroes the journal's header before anything is read. The
// table and index formats do not change; other xBase programs never see
// the journal (and take no part in it).
//
// Journal file: "<index path>.JNL" (".jnl" beside a lower-case name). It
// stays between commits with its header zeroed: opening an existing file
// of the same length costs less than creating and removing one per commit
// (and a synced commit then changes no file-system metadata for it). A
// journal shorter than its header or with a header of zeros is none.
//
//   header, 16 bytes:  "KVJRNL01" | salt (LE32) | checksum of bytes 0..11
//   records, one after another:
//     kind (1 byte): 'F' a file, 'B' a block image
//     file number (1 byte): the order of its 'F' record (0 first)
//     flags (1 byte): 1 on the 'F' record of the compound index
//     1 byte zero
//     payload length (LE32)
//     offset (LE64): 'F' the file's size at the commit's start,
//                    'B' where the block starts
//     payload: 'F' the file's name (in the journal's directory),
//              'B' the old bytes (up to 512, fewer at the old end of file)
//     checksum (LE32) over the salt, the 16 bytes above and the payload
//
// Records reach the journal before the write they protect (and, with
// synced commits, the journal is synced first), so a record cut short or
// with a wrong checksum is the tail a dying writer left: nothing after it
// was written to the files. A rollback moves the compound index's change
// counter (bytes 8..11) past every value it has had, so that no other
// process trusts a page cache filled meanwhile.
//
// A journal deleted or left behind (the files copied without it) cannot be
// told from none, so the compound index also carries a mark of its own
// (mark_commits()): set after the journal holds the old image of its
// block and before the first write of a commit, cleared by the write that
// ends the commit. A mark found with no live writer and no journal means
// that the index and table may hold half a commit (see cdx_format.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/status.h"

namespace xbase {

// Synced commits: every commit also survives a power cut (the journal is
// synced before the files are written, the files before the journal is
// zeroed). Off by default: a commit then survives the death of its
// process, as the kernel keeps what was written. Process-wide.
void set_synced_commits(bool on);
bool synced_commits();

std::string journal_path_for(const std::string& index_path);

// True when a journal with contents is there (hot, or cut short by a
// writer that died while starting it).
bool journal_present(const std::string& journal_path);

// Rolls back the journal at `journal_path` if there is one. The caller
// holds the index lock exclusive. A journal whose header is unreadable or
// that names a missing file is Status::corruption: the index cannot be
// trusted and stays as it is. `rolled_back` (optional) tells whether a
// commit was undone.
core::Status roll_back_journal(const std::string& journal_path, bool* rolled_back = nullptr);

// The open-time check of a table's structural index: when a journal is
// there and its writer is gone (the index lock is free), rolls it back.
// A journal whose writer still holds the lock is left alone.
core::Status recover_index_journal(const std::string& index_path);

// The writing side: one per open compound index. The files it covers are
// attached by descriptor (the index itself first); while a commit is under
// way (begin() .. end()) every write to an attached file goes through
// journal_before_write() first.
class Journal {
 public:
  explicit Journal(std::string path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::string& path() const { return path_; }
  void attach(int fd, const std::string& file_path, bool is_index = false);
  void detach(int fd);
  // The first write of each commit (without synced commits) first saves
  // the compound index's block holding `offset`, with the records of that
  // write, then calls `set_mark`, which writes the mark there.
  void mark_commits(uint64_t offset, std::function<core::Status()> set_mark);

  // A commit starts (the index lock is held exclusive).
  void begin();
  // The commit is complete: with synced commits the files are synced; the
  // journal's header is zeroed. Stays active when `again` (a long exclusive hold:
  // the next commit begins at once).
  core::Status end(bool again = false);
  // The commit failed: the files go back to their state at begin().
  core::Status abort();
  bool active() const { return active_; }

  // Saves the old images of [offset, offset + length) of `fd`. With synced
  // commits the journal is synced before this returns.
  core::Status before_write(int fd, uint64_t offset, uint64_t length);
  // The same for several ranges of one file, with one sync.
  core::Status before_writes(int fd, const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

 private:
  struct File {
    int fd;
    std::string name;
    bool is_index = false;
    int number = -1;          // in this commit's journal; -1: not yet
    uint64_t start_size = 0;  // the file's size when the commit first touched it
    std::unordered_set<uint64_t> saved;
  };
  core::Status save(File& f, uint64_t offset, uint64_t length, std::string& out, bool* images);
  core::Status append(const std::string& records, bool images);
  core::Status empty_file();

  std::string path_;
  std::string dir_;
  std::vector<File> files_;
  bool active_ = false;
  int jfd_ = -1;
  uint64_t jend_ = 0;
  uint32_t salt_ = 0;
  int next_number_ = 0;
  uint64_t mark_at_ = 0;
  std::function<core::Status()> set_mark_;
  bool marked_ = false;  // this commit's mark is set
};

// The hook every write of a table, memo or index file calls first: a no-op
// unless `fd` is attached to a journal with a commit under way.
core::Status journal_before_write(int fd, uint64_t offset, uint64_t length);

}  // namespace xbase
