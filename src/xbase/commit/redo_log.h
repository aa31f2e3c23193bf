// The redo log of synced commits: a commit is durable with one sync.
//
// With synced commits (CommitOptions) a commit writes nothing to the
// table, memo or index file while it runs: its writes stay in memory (a
// PendingFile per file: the bytes it wrote, and the file's new length),
// and its reads see them over the file's own bytes. At its end the commit
// appends ONE batch to the log (every byte it wrote and every file's new
// length), syncs the log once (the commit is now durable), writes those
// bytes into the files (unsynced: the kernel keeps them for as long as the
// machine runs) and marks the batch applied. A failed log write or sync
// leaves the files as they were. Only the bytes the commit wrote reach the
// files, never a byte around them as an earlier read found it, and a file
// is never made shorter but by a cut the commit made (exclusive use): so
// another program that writes the same table in place (Harbour's DBFCDX,
// which knows nothing of the log) keeps what it wrote beside the commit's
// records, under its own locks (the commit holds the record, append, memo
// and index locks until its bytes are in the files).
//
// The log is the index's journal file ("<index path>.JNL", see journal.h),
// told from the rollback journal by its magic. The files hold the
// commits: other xBase programs read them in place, as before.
//
// The log's bytes (its header, its batches of records) are told in
// redo_log_codec.h, beside the code that writes and reads them.
//
// One commit across several tables (commit_together(), journal.h): each
// table's changes go to its own log, the other tables' (the members')
// first, each synced, then the coordinator's (the table whose index name
// sorts first): its batch, synced, is the commit's point. Every such batch
// starts with a 'G' record (redo_log_codec.h) that ties it to the others.
// A member's batch counts only once the coordinator's log holds that
// batch whole (with the commit's id) at that place, or once it is marked
// applied (which happens only after). Its recovery looks at the
// coordinator's log taking no lock: a writer appends there only after it
// recovered the log's last batch, and the coordinator's checkpoint, which
// alone takes the batch away, first settles each member's (marked
// applied, its log synced) under the member's lock. A member's batch that
// does not count is never applied: in the boot it was written in, its
// recovery blanks its first record (the log ends there).
//
// A log of an earlier version left by an earlier build is recovered, as
// below, and then checkpointed: nothing is written to it or appended to
// it, and the next commit starts a log of this version (the versions'
// layouts: redo_log_codec.h).
//
// Replaying a batch writes the same bytes and lengths again, so it may
// run any number of times; batches replayed in order give the files of
// the last one.
//
// Only the last whole batch can be unsettled: a writer appends only while
// it holds the index lock exclusive and after it (or a recovery) has
// written every batch before its own into the files. So every whole batch
// but the last is in the files as long as the machine has not stopped
// since; the last is too once its 'A' record is there. Without it, its
// writer died with the batch written or half applied.
//
// Recovery (with the index lock exclusive): in the boot the log started
// in, an unsettled last batch is applied again and marked applied, unless
// another program (Harbour's DBFCDX, which knows nothing of the log) wrote
// over its bytes after its writer died: under each of the batch's bytes
// the file must hold the new byte or the old one ('O'). If it does not,
// and none of the new bytes is in, the commit never reached the files and
// is dropped (its first record blanked: its caller never heard it
// stand); if some are, the commit is torn and cannot be finished without
// undoing the other program's work: what is in stays, the index owes a
// repair of the table records the batch wrote (noted and synced first,
// cdx_format.h, as after a rollback: journal.h), the batch is blanked and
// the log checkpointed; of a commit across tables the index is marked
// damaged (0x44) instead and the recovery fails with a message that
// names xbtool check and reindex. A log damaged after it was written (a
// bad disk, a copy of a live office) ends its whole batches early: where
// what follows them still tells, by its records that check, bytes the
// batches there changed of which the files hold some new and some old
// ones ('O'), a commit is in part in the files and can be neither
// finished nor undone: the index is marked damaged (0x44, synced), the
// log checkpointed, and the recovery fails with a message that asks for
// the index to be built anew; never does it go on without a word. In a
// later boot (a power cut or a crash of the machine lost whatever the
// files had not synced) every whole batch is applied again, in order.
// Whenever a batch was applied again, the index's change counter then
// moves on by one, as after a rollback (no process trusts what it read
// of the files before). A checkpoint syncs the files the log names and
// zeroes its header: when the log passes the table's checkpoint length
// (CommitOptions::checkpoint_bytes), when the last writer closes the
// index, and before a commit of the rollback journal (the two never mix
// in one file). A writer that wrote every batch since
// the header knows those files without reading the log back. A checkpoint
// that fails loses nothing (the log is emptied only once the files are
// synced): the commit that began it stands, and the next one tries again.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/status.h"
#include "xbase/commit/redo_log_codec.h"

namespace xbase::redo {

// Whether the coordinator's log, in the directory `dir`, holds the whole
// batch of the member's commit `g` (a member's batch then counts);
// `settled` (optional): and marks it applied.
bool lead_holds(const std::string& dir, const Group& g, bool* settled = nullptr);

// Recovers the log (the caller holds the index lock exclusive). With
// `checkpoint` (or in another boot) every whole batch since the header is
// applied again, the files synced and the header zeroed; else only an
// unsettled last batch is. `replayed` (optional): whether a batch was
// written into the files. `checkpoint_bytes`: as for checkpoint().
// `settled`: as for checkpoint(). `index_lost`: the log's index is gone
// (the caller holds the log's own lock instead, journal.h): its batches'
// pages of it are left out, the table's and memo's bytes written.
core::Status recover(const std::string& log_path, bool checkpoint, uint64_t checkpoint_bytes,
                     bool* replayed = nullptr, const std::map<std::string, int>* settled = nullptr,
                     bool index_lost = false);

// The end of a checkpoint, the log (`lfd`) settled and `files` (name ->
// descriptor) every file a batch of it names: syncs them, then zeroes the
// log's header, cuts a log longer than `checkpoint_bytes` back to that
// length, syncs it and clears the index's mark of a live log. First
// the batches of the members of its commits across tables (`members`:
// their index file names) are settled and their logs synced, each under
// its index lock; `settled` names (with a descriptor) the members' logs
// this process settled itself, under locks it holds: they are synced.
core::Status checkpoint(int lfd, const std::string& log_path, const std::map<std::string, int>& files,
                        uint64_t checkpoint_bytes, const std::set<std::string>& members = {},
                        const std::map<std::string, int>& settled = {});

}  // namespace xbase::redo
