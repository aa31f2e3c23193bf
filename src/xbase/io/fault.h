// The table layer's own causes of a failure, carried as data in the
// failure's core::Cause (`fault`, with the fields each names below), so
// that the layers above can tell a failure in their own words without
// reading its English message. The message stays for the tools that show
// it as it is (xbtool).
//
// `file` is the file at fault wherever the layer knows it. Numbers go in
// `at` and `bound`, texts in `name` and `value`.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace xbase {

enum class Fault : int {
  kNone = 0,
  // A value for a field that cannot hold it: `name` the field, `value` the
  // value as given.
  kValueTooWide,

  // The table file's header.
  kHeaderCut,            // shorter than its own length says (or than 32 bytes)
  kNotATable,            // `at`: the version byte
  kHeaderTooShort,       // `at`: the header length given (under 33)
  kRecordTooShort,       // `at`: the record length given (under 2)
  kCountPastEnd,         // `at`: the record count, `bound`: the whole records the file holds
  kFieldsUnended,        // the field descriptors run to the header's end
  kFieldPastHeader,      // a field descriptor crosses the header's end
  kFieldName,            // `at`: the field's number; its name is empty, too long or of bad characters
  kFieldWidth,           // `name`: the field, `value`: its type, `at`: its width
  kFieldDecimals,        // `name`: the field, `at`: its decimals
  kFieldType,            // `name`: the field, `value`: its type letter
  kFieldTwice,           // `name`: the field
  kNoFields,
  kRecordLength,         // `at`: the record length given, `bound`: the length its fields take
  kRecordCut,            // the file ends inside record `at`

  // The memo file.
  kMemoCut,              // shorter than its header
  kMemoBlockSize,        // its block size is 0

  // The index file: `at` the page or tag header (a byte offset) where
  // there is one.
  kIndexCut,             // the file ends inside a page
  kIndexTooLarge,
  kFreeListPointer,      // `at`: the pointer of the list of free pages
  kPagePointer,          // `at`: a pointer to a page past the file
  kTagKeyLength,         // tag header `at`: its key length
  kTagRoot,              // tag header `at`: its root pointer
  kTagExpressions,       // tag header `at`: its key and condition texts
  kTagListLoops,
  kTagHeaderPointer,     // `name`: the tag whose header pointer is bad
  kTagTreeLoops,
  kTreeTooDeep,
  kPageNodeType,         // page `at`: neither branch nor leaf
  kPageSibling,          // page `at`: a pointer to a neighbour
  kPageKeyLength,        // page `at`: its key length
  kPageEmptyBranch,      // page `at`: a branch without entries
  kPageTooManyKeys,      // page `at`
  kPageChild,            // page `at`: a pointer to a page below
  kPageNotLeaf,          // page `at`: a leaf expected
  kPageLeafBits,         // page `at`: the widths of its packed entries
  kPageKeyCounts,        // page `at`: the lengths of its packed keys
  kPageKeysOverlap,      // page `at`
  kPageTwoTags,          // page `at` belongs to two tags

  // A commit cut short by its writer's death that could not be undone or
  // finished whole (another program changed the table since, or its
  // journal was damaged): the index
  // and its table cannot be trusted until the index is rebuilt.
  kCommitCutShort,
  kJournalMissing,       // the index was left in a commit, `name`: its journal, missing
  // The log of synced commits is damaged where it holds a batch that the
  // table's files hold in part already: neither finished nor undone, the
  // index owes a rebuild.
  kLogDamagedInPart,

  // A wait for `file`'s lock, which another holder keeps, that ended
  // without it (Status::cancelled): the program's watch gave it up, or a
  // stop signal (`at`) ended it (xbase/io/lock_watch.h).
  kLockWaitGivenUp,
  kLockWaitStopped,
};

// A cause whose `at` is `where`.
inline core::Cause cause_at(uint64_t where) {
  core::Cause c;
  c.at = where;
  return c;
}

// A failure of `code` for `fault`, told as `message`, with the cause's
// fields given in `cause` (its `fault` set here).
core::Status fault_status(core::Status::Code code, Fault fault, std::string message, core::Cause cause = {},
                          core::Origin made = {});

// Damage found in `file` (Status::corruption), told as "`file`: `what`",
// the cause naming the file.
core::Status damage(Fault fault, const std::string& file, std::string_view what, core::Cause cause = {},
                    core::Origin made = {});

// The table layer's cause of `status` (kNone when it names none).
Fault fault_of(const core::Status& status);

}  // namespace xbase
