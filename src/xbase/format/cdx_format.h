// Compound index files (.cdx) in the FoxPro compact layout, as FoxPro,
// Harbour's DBFCDX and other xBase programs write them.
//
// The file is a sequence of 512-byte pages; every pointer is the byte
// offset of a page. Pointers, counts and lengths in headers are
// little-endian; a branch page's record numbers and child pointers are
// big-endian. 0xFFFFFFFF means "no page".
//
// File header (1024 bytes at offset 0) and tag header (1024 bytes, one per
// tag) share one layout. The file header heads the tag directory: a B-tree
// like any tag's whose keys are the tag names (10 bytes, blank padded) and
// whose record numbers are the offsets of the tags' headers.
//   0..3     root page of the tree
//   4..7     head of the free page list (file header only; 0 or 0xFFFFFFFF
//            when empty); a free page holds the next one in its first bytes
//   8..11    change counter (file header only): every writer moves it on,
//            and a reader whose cache was filled at another value rereads
//   12..13   key length (1..240)
//   14       options: 0x01 unique, 0x08 FOR expression, 0x20 compact,
//            0x40 compound, 0x80 structural (0xE0 in the file header of a
//            structural index, 0x60 and more in a tag's)
//   15       signature (1)
//   16..17   header length (1024)
//   18..19   page length (512)
//   24       ours only, file header: the commit mark, 0x4A from before the
//            first write of a commit to the table, its memo or the index
//            until the write of bytes 0..11 that ends it (the journal
//            keeps the old byte, so a rollback clears it); found with no
//            writer and no journal, the commit was cut short and its
//            journal is gone. FoxPro reserves the byte, Harbour too
//            (reserved2, 24..91); they write it zero and never read it.
//            0x52 instead while the log of synced commits (redo_log.h)
//            has a round not yet checkpointed: set and synced before the
//            round's first batch is, cleared after its checkpoint. A
//            process that takes the index lock opens the journal only
//            when this byte is not zero. 0x44 once a rollback of a dead
//            commit found that another program had changed the table or
//            the index since, and left them (journal.h): the index is not
//            used again until xbtool reindex makes it anew (only a repair
//            that failed on a tree it cannot read leaves it now; see 25)
//   25..87   ours only, file header: a repair owed. 0x55 at 25 once a
//            recovery had to leave part of a dead commit beside what
//            another program wrote since (journal.h, redo_log.h): the
//            entries of the records it names may not be the keys those
//            records give. 26..27 the number of records named (LE16; 0
//            or more than 15: every record), 28.. up to 15 record numbers
//            (LE32). Written whole, and synced with synced commits, before
//            the recovery lets the index lock go; cleared (25 zeroed)
//            after the commit that repaired them is whole, so that a
//            repairer that dies leaves it for the next. No commit writes
//            these bytes; FoxPro and Harbour write them zero and never
//            read them
//   480..481 ours only: 0xA5 and the key type letter (C N D L) of the tag;
//            other writers leave these bytes zero
//   502..503 descending: 0 ascending, 1 descending
//   504..505 FOR expression: position in the expression pool
//   506..507 FOR expression: length, its NUL included
//   508..509 key expression: position in the expression pool
//   510..511 key expression: length, its NUL included
//   512..1023 the expression pool: the key and FOR expressions as text,
//            each ended by a NUL (we write the key at 0 and FOR after it;
//            writers that leave both positions 0 put FOR after the key)
//
// Page header (every tree page):
//   0..1     attributes: 0x01 root, 0x02 leaf (0 branch, 3 a lone root leaf)
//   2..3     number of keys
//   4..7     left sibling on the same level (0xFFFFFFFF: none)
//   8..11    right sibling (0xFFFFFFFF: none)
//
// Branch page: from byte 12, one entry per child in key order: the key
// (key length bytes, in full), then the record number (4 bytes) and the
// child page (4 bytes), both big-endian. The key and record number repeat
// the largest entry below that child.
//
// Leaf page:
//   12..13   free bytes between the last info entry and the lowest key
//   14..17   record number mask (rec_bits ones)
//   18       duplicate count mask
//   19       trailing count mask
//   20       rec_bits: bits of the record number
//   21       dup_bits: bits of the duplicate count
//   22       trail_bits: bits of the trailing count
//   23       info_bytes: bytes of one info entry (rec + dup + trail bits,
//            rounded up to whole bytes). FoxPro and Harbour's DBFCDX give
//            an entry at least kLeafMinInfoBytes, widened by whole bytes
//            while the leaf's largest record number does not fit, and the
//            counts as many bits as the key length needs; we write leaves
//            the same way (readers take any width)
//   24..     info entries, one per key, in key order, each `info_bytes`
//            bytes read as one little-endian number: the record number in
//            its low rec_bits, the duplicate count above it, the trailing
//            count in the top trail_bits
//   ..511    the stored key bytes, packed from the end of the page down:
//            the first key's bytes end at byte 511, the next key's end
//            where the previous one's begin.
// Compression: each key stores only the bytes between a prefix and a tail.
// The duplicate count is the number of leading bytes it shares with the
// previous key of the leaf (0 for the first); the trailing count is the
// number of fill bytes at its end (blanks for character keys, NUL bytes
// for the others). A key is rebuilt as the previous key's first `dup`
// bytes, its `key length - dup - trail` stored bytes, and `trail` fill
// bytes. We keep the duplicate count out of the previous key's trailing
// fill; Harbour lets it reach into it, and such leaves read the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xbase::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;    // file header and tag headers
inline constexpr int kMaxKeyLength = 240;
inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;  // sibling "none"

// File header and tag header.
inline constexpr size_t kRootAt = 0;
inline constexpr size_t kFreeListAt = 4;
inline constexpr size_t kCounterAt = 8;
inline constexpr size_t kHeadBytes = 12;  // root, free list and counter
inline constexpr size_t kKeyLengthAt = 12;
inline constexpr size_t kOptionsAt = 14;
inline constexpr size_t kSignatureAt = 15;
inline constexpr size_t kHeaderLengthAt = 16;
inline constexpr size_t kPageLengthAt = 18;
inline constexpr size_t kCommitMarkAt = 24;
inline constexpr size_t kRepairAt = 25;
inline constexpr size_t kRepairCountAt = 26;
inline constexpr size_t kRepairListAt = 28;
inline constexpr size_t kRepairListMax = 15;
inline constexpr size_t kRepairBytes = kRepairListAt + 4 * kRepairListMax - kRepairAt;  // 25..87
inline constexpr size_t kTypeMarkAt = 480;
inline constexpr size_t kTypeLetterAt = 481;
inline constexpr size_t kDescendingAt = 502;
inline constexpr size_t kForExprPosAt = 504;
inline constexpr size_t kForExprLengthAt = 506;
inline constexpr size_t kKeyExprPosAt = 508;
inline constexpr size_t kKeyExprLengthAt = 510;
inline constexpr size_t kExprPoolAt = 512;
inline constexpr size_t kExprPoolSize = kHeaderSize - kExprPoolAt;

inline constexpr uint8_t kSignature = 1;
inline constexpr uint8_t kTypeMark = 0xA5;
inline constexpr uint8_t kCommitMark = 0x4A;
inline constexpr uint8_t kRedoMark = 0x52;
inline constexpr uint8_t kDamagedMark = 0x44;
inline constexpr uint8_t kRepairOwed = 0x55;
inline constexpr int kTagNameLength = 10;  // key length of the tag directory

// Option bits.
inline constexpr uint8_t kOptUnique = 0x01;
inline constexpr uint8_t kOptFor = 0x08;
inline constexpr uint8_t kOptCompact = 0x20;
inline constexpr uint8_t kOptCompound = 0x40;
inline constexpr uint8_t kOptStructural = 0x80;
inline constexpr uint8_t kOptTag = kOptCompact | kOptCompound;                     // 0x60
inline constexpr uint8_t kOptDirectory = kOptCompact | kOptCompound | kOptStructural;  // 0xE0

// Page header.
inline constexpr size_t kAttrAt = 0;
inline constexpr size_t kKeyCountAt = 2;
inline constexpr size_t kLeftAt = 4;
inline constexpr size_t kRightAt = 8;
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;

// Branch page.
inline constexpr size_t kInteriorHeader = 12;
inline constexpr size_t kBranchRecnoSize = 4;
inline constexpr size_t kBranchChildSize = 4;
// An entry's bytes after its key: record number and child page.
inline constexpr size_t kBranchPointers = kBranchRecnoSize + kBranchChildSize;
inline constexpr size_t kInteriorSpace = kPageSize - kInteriorHeader;  // 500

// Leaf page.
inline constexpr size_t kLeafFreeAt = 12;
inline constexpr size_t kLeafRecnoMaskAt = 14;
inline constexpr size_t kLeafDupMaskAt = 18;
inline constexpr size_t kLeafTrailMaskAt = 19;
inline constexpr size_t kLeafRecnoBitsAt = 20;
inline constexpr size_t kLeafDupBitsAt = 21;
inline constexpr size_t kLeafTrailBitsAt = 22;
inline constexpr size_t kLeafInfoBytesAt = 23;
inline constexpr size_t kLeafHeader = 24;
inline constexpr size_t kLeafSpace = kPageSize - kLeafHeader;  // 488
// Widest fields of an info entry that a page may declare.
inline constexpr int kLeafMaxInfoBytes = 8;
// The narrowest info entry FoxPro and Harbour's DBFCDX write (with keys
// of at most 255 bytes, whose counts take at most 8 bits each). DBFCDX
// packs a leaf anew from this width up but judges whether entries moved
// into a leaf fit by the width that leaf declares: into a narrower leaf it
// packs fewer than it reckoned, and leaves the branch entry above that
// leaf naming a key the leaf no longer ends with.
inline constexpr int kLeafMinInfoBytes = 3;
inline constexpr int kLeafMaxRecnoBits = 32;
inline constexpr int kLeafMaxCountBits = 8;

}  // namespace xbase::cdx
