/*
 * Keeps a known bit and a deleted bit for each record in 4096-record blocks, made only when a
 * record in them is noted. The bits last until a begin() under another stamp or a clear(); note()
 * stores nothing while no stamp is kept.
 */
#include "xbase/area/deleted_set.h"

namespace xbase {

bool DeletedSet::begin(const Stamp& now, int64_t clock_sec) {
  if (kept_ && now == stamp_) return true;
  clear();
  // If the file's time is 2 s before the clock, which is below kQuietSeconds (3), the flags are
  // already cleared and kept_ stays false, so later note() calls are dropped.
  if (clock_sec - now.mtime_sec < kQuietSeconds) return false;
  kept_ = true;
  stamp_ = now;
  return true;
}

void DeletedSet::clear() {
  kept_ = false;
  blocks_.clear();
}

int DeletedSet::flag(uint32_t recno) const {
  const uint32_t i = recno - 1;
  if (recno == 0 || i >= kMaxRecords || i / kBlockRecords >= blocks_.size()) return -1;
  const Block* b = blocks_[i / kBlockRecords].get();
  if (b == nullptr) return -1;
  const uint32_t at = i % kBlockRecords;
  const uint64_t bit = uint64_t{1} << (at % 64);
  if (!(b->known[at / 64] & bit)) return -1;
  return (b->deleted[at / 64] & bit) ? 1 : 0;
}

void DeletedSet::note(uint32_t recno, bool deleted) {
  const uint32_t i = recno - 1;
  if (!kept_ || recno == 0 || i >= kMaxRecords) return;
  const size_t block = i / kBlockRecords;
  if (block >= blocks_.size()) blocks_.resize(block + 1);
  if (!blocks_[block]) blocks_[block] = std::make_unique<Block>();
  Block& b = *blocks_[block];
  const uint32_t at = i % kBlockRecords;
  const uint64_t bit = uint64_t{1} << (at % 64);
  b.known[at / 64] |= bit;
  if (deleted) {
    b.deleted[at / 64] |= bit;
  } else {
    b.deleted[at / 64] &= ~bit;
  }
}

}  // namespace xbase
