// Mending a table whose files were damaged outside its commits: an index
// lost, overwritten or left behind by a copy, a disk or another program,
// and a header count that a copy, a disk or a writer that died between a
// record and its count left wrong. All of it under one exclusive hold of
// the table, in this order:
//   1. a dead writer's commit its journal still holds is settled first,
//      as the next station's open would (journal.h: undone or finished,
//      of an index that is gone in the table's files alone), and a redo
//      log checkpointed; a journal that cannot be settled stops the mend
//      with nothing changed;
//   2. a header that counts records past the end of the file gets the
//      count of its whole records (count_mend.h); whole records past the
//      count are told and left as they are;
//   3. the index is checked as xbtool check checks it (table_check.h):
//      its pages, the repair it owes, every tag against the records; and
//      a tag of the caller's that it lacks is a fault too;
//   4. an index that is missing, does not open, or that the check finds
//      anything wrong with is built anew from its own tag list where that
//      can be read (the caller's tags stand in for tags it lost, and are
//      added where the list lacks them, and made from the caller's
//      definition where a listed tag of the same name does not build),
//      else from the caller's tags.
// Every step made is told in the result, also when a later one fails.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xbase/table/count_mend.h"

namespace xbase {

struct TableMend {
  // Step 1: damage a recovery reported and settled (an index it marked
  // damaged, a commit across tables it could not take back whole), ok
  // when none.
  core::Status recovery_damage;
  bool recovered = false;  // a dead writer's commit was undone or finished
  // Step 2, once the table is held (`held`).
  bool held = false;
  RecordCountMend count;
  // Step 3: why the index is built anew.
  enum class Fault { kNone, kMissing, kUnreadable, kChecked };
  Fault fault = Fault::kNone;
  core::Status unreadable;               // kUnreadable: why it would not open
  uint64_t problems = 0;                 // kChecked: what the check found
  std::vector<std::string> faulty_tags;  // kChecked: the tags it found them in
  // Step 4.
  bool from_definition = false;         // the old tag list was lost
  std::vector<std::string> built;       // the tags built, in the file's order
  std::vector<std::string> added;       // of them, the caller's the old list lacked
  std::vector<std::string> stood_in;    // of them, the caller's in place of listed ones that would not build
  std::vector<std::pair<std::string, core::Status>> lost;  // listed tags not rebuilt, and why
  bool rebuilt() const { return !built.empty() || !lost.empty(); }
  // The step that failed (after those told above); ok when all were made.
  core::Status status;
};

// Mends the table at `path` (found case-insensitively) as above; `tags`
// are the table's own (their types and widths come from their
// expressions). `options` give the letter standard and the commits; the
// table is opened exclusive by this call (Status::locked while it is open
// anywhere else).
TableMend mend_table(const std::string& path, const std::vector<TagInfo>& tags, const OpenOptions& options);

}  // namespace xbase
