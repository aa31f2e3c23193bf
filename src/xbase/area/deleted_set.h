// The deleted flags of a table's records as key counts read them, kept so
// that counting the same records again reads none of them.
//
// The flags are kept while the table can be shown not to have changed:
// * every commit of a shared open of ours that changes a record's deleted
//   flag (or a key) moves the structural index's change counter on first,
//   under the index lock a count holds while it reads; a counter other
//   than the one the flags were read at forgets them all (an exclusive
//   open's own changes forget them at once);
// * another program writes the table without touching the index: its
//   writes change the table file's size or modification time. A time
//   stamp is coarse (a write in the same tick as an earlier one may leave
//   it as it was), so flags are only begun on a table last written at
//   least kQuietSeconds before: a later write then has a later stamp.
// What the flags do not survive unnoticed: a clock set back by more than
// the quiet time, or a file server whose clock is behind this station's
// by more than it.
//
// Memory: two bits a record (known, deleted) in blocks of 4096 records
// made as records are met, for the first kMaxRecords records of a table
// (1 MiB at most; about 250 KiB for a table of a million records);
// records past them are read every time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace xbase {

class DeletedSet {
 public:
  // What the flags were read under.
  struct Stamp {
    uint32_t counter = 0;  // the structural index's change counter
    uint64_t size = 0;     // the table file's size and modification time
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  static constexpr int64_t kQuietSeconds = 3;
  static constexpr uint32_t kMaxRecords = uint32_t{1} << 22;

  // Before a count: keeps the flags read under `now`, else forgets them.
  // False when flags may be neither used nor kept (the table was written
  // less than kQuietSeconds before `clock_sec`, the wall clock now).
  bool begin(const Stamp& now, int64_t clock_sec);
  void clear();

  // -1 not known, else whether record `recno` is deleted.
  int flag(uint32_t recno) const;
  void note(uint32_t recno, bool deleted);

 private:
  static constexpr uint32_t kBlockRecords = 4096;
  struct Block {
    std::array<uint64_t, kBlockRecords / 64> known{};
    std::array<uint64_t, kBlockRecords / 64> deleted{};
  };
  bool kept_ = false;
  Stamp stamp_;
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace xbase
