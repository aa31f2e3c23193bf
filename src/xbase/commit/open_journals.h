// The process-wide table of open journals: which Journal each descriptor
// of a table, memo or index file is attached to. The hooks of journal.h,
// which every read, write, size and cut of such a file (dbf_io.h) calls
// with no more than the descriptor, find the commit under way there.
// Internal to src/xbase.
#pragma once

#include <cstdint>

namespace xbase {

class Journal;

namespace open_journals {

// `fd` is attached to `j`.
void add(int fd, Journal* j);
// Every descriptor attached to `j` (it is going away).
void remove(Journal* j);
// A synced commit starts (+1) or ends (-1): while none is under way the
// read hooks look nothing up.
void redo_commits(int delta);
// Whether this process holds the exclusive lock on the byte at `offset`
// of the file `fd` is open on, through another descriptor of that file
// attached to a journal (a table or memo file a commit of this process
// writes), while `fd` finds it locked.
bool holds_lock(int fd, uint64_t offset);

}  // namespace open_journals
}  // namespace xbase
