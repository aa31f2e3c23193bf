// How the commits of an open table reach the disk. Chosen where the table
// is opened (OpenOptions) and carried to its index and journal; every
// station of an office opens its tables the same way. A recovery takes it
// from its caller, but what it undoes or writes again is told by the
// journal file itself (journal.h, redo_log.h), whichever way its writer
// committed.
#pragma once

#include <cstdint>

namespace xbase {

struct CommitOptions {
  // Every commit also survives a power cut: its changes go to the redo
  // log, synced once, before they go to the files. Off: a commit survives
  // the death of its process, as the kernel keeps what was written.
  bool synced = false;
  // The redo log's length past which a synced commit checkpoints it, and
  // what a checkpoint cuts a longer log back to (a test takes a smaller
  // one to reach a checkpoint in a few commits).
  uint64_t checkpoint_bytes = uint64_t{4} << 20;
};

}  // namespace xbase
