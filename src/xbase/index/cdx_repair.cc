// The repair a compound index owes (cdx_repair_note.h) made by content:
// a dead writer's commit that a recovery had to leave in part, because
// another program (which knows nothing of our journal) wrote on it since,
// may leave a tag's tree torn between pages and the entries of the
// records it wrote not the keys those records give. Under the exclusive
// index lock, in one commit: every tree is made one tree again (a torn
// level is built anew from the table; each branch entry is made its
// child's last entry, as Harbour checks at every descent), then the
// entries of the records owed are compared with the keys the table gives
// them now, and what differs is removed and added. Where the tree was not
// whole, the other program's own changes since may have missed their
// places too: then every record's entries are compared (a torn level is
// built anew from every record anyway).
#include <algorithm>
#include <cstring>
#include <map>

#include "xbase/index/cdx_internal.h"
#include "xbase/io/file_lock.h"

namespace xbase {
namespace cdx_internal {

// ------------------------------------------------------------- the trees

Status TagImpl::tree_levels(std::vector<std::vector<uint32_t>>* levels, std::string* torn) {
  levels->clear();
  torn->clear();
  auto page = [](uint32_t off) { return "page " + std::to_string(off); };
  std::set<uint32_t> seen;
  std::vector<uint32_t> level{root_};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= 32) {
      *torn = "tree too deep";
      return Status::ok();
    }
    std::vector<Node*> nodes;
    for (uint32_t off : level) {
      if (!seen.insert(off).second) {
        *torn = page(off) + " is reached twice";
        return Status::ok();
      }
      Result<Node*> r = file_->load(*this, off);
      if (!r) {
        if (r.status().code() != Status::Code::kCorruption) return r.status();
        *torn = r.status().message();
        return Status::ok();
      }
      nodes.push_back(*r);
    }
    const bool leaves = nodes.front()->is_leaf();
    std::vector<uint32_t> next;
    for (size_t j = 0; j < nodes.size(); ++j) {
      const Node* n = nodes[j];
      const uint32_t want_left = j > 0 ? nodes[j - 1]->offset : kNoPage;
      const uint32_t want_right = j + 1 < nodes.size() ? nodes[j + 1]->offset : kNoPage;
      if (n->is_leaf() != leaves) *torn = page(n->offset) + ": leaves and branch pages on one level";
      if (n->size() == 0 && depth > 0) *torn = page(n->offset) + " is empty";
      if (n->left != want_left || n->right != want_right) *torn = page(n->offset) + ": siblings not its level's";
      for (size_t e = 1; e < n->size() && torn->empty(); ++e) {
        if (compare_entry(n->key(e - 1), n->recnos[e - 1], n->key(e), n->recnos[e]) >= 0) {
          *torn = page(n->offset) + ": entries out of order";
        }
      }
      if (j > 0 && n->size() > 0 && nodes[j - 1]->size() > 0) {
        const Node* m = nodes[j - 1];
        if (compare_entry(m->key(m->size() - 1), m->recnos.back(), n->key(0), n->recnos[0]) >= 0) {
          *torn = page(n->offset) + ": entries out of order with its left sibling";
        }
      }
      if (!torn->empty()) return Status::ok();
      if (!leaves) next.insert(next.end(), n->children.begin(), n->children.end());
    }
    levels->push_back(std::move(level));
    level = std::move(next);
  }
  return Status::ok();
}

Status TagImpl::mend_separators(const std::vector<std::vector<uint32_t>>& levels, size_t* mended) {
  for (size_t d = levels.size(); d-- > 1;) {
    for (uint32_t off : levels[d - 1]) {
      Result<Node*> r = file_->load(*this, off);
      if (!r) return r.status();
      Node* n = *r;
      for (size_t i = 0; i < n->size(); ++i) {
        Result<Node*> c = file_->load(*this, n->children[i]);
        if (!c) return c.status();
        const Node* child = *c;
        if (child->size() == 0) continue;
        const std::string_view last = child->key(child->size() - 1);
        if (n->key(i) == last && n->recnos[i] == child->recnos.back()) continue;
        n->set(i, std::string(last), child->recnos.back());
        n->dirty = true;
        file_->mark_changed();
        ++*mended;
      }
    }
  }
  return Status::ok();
}

Status TagImpl::mend_records(const std::vector<uint32_t>& leaves, const std::vector<uint32_t>& records,
                             const RecordKeys& keys, uint32_t count, size_t* mended) {
  std::map<uint32_t, std::vector<std::string>> found;
  for (uint32_t off : leaves) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    const Node* n = *r;
    for (size_t i = 0; i < n->size(); ++i) {
      if (std::binary_search(records.begin(), records.end(), n->recnos[i])) {
        found[n->recnos[i]].emplace_back(n->key(i));
      }
    }
  }
  for (uint32_t recno : records) {
    std::optional<std::string> want;
    if (recno <= count) {
      Result<std::optional<std::string>> k = keys.key_of(info_, recno);
      if (!k) return k.status();
      want = std::move(*k);
    }
    bool have = false;
    for (const std::string& key : found[recno]) {
      if (want && !have && key == *want) {
        have = true;
        continue;
      }
      if (Status s = do_remove(key, recno); !s) return s;
      ++*mended;
    }
    if (want && !have) {
      if (Status s = do_insert(*want, recno); !s) return s;
      ++*mended;
    }
  }
  return Status::ok();
}

Status TagImpl::mend_all(const std::vector<uint32_t>& leaves, const RecordKeys& keys, uint32_t count,
                         size_t* mended) {
  using Entry = std::pair<uint32_t, std::string>;
  std::vector<Entry> want, have;
  std::map<std::string, uint32_t> first;  // a unique tag: the lowest record of each key
  for (uint32_t recno = 1; recno <= count; ++recno) {
    Result<std::optional<std::string>> k = keys.key_of(info_, recno);
    if (!k) return k.status();
    if (!*k) continue;
    if (info_.unique && !first.emplace(**k, recno).second) continue;
    want.emplace_back(recno, std::move(**k));
  }
  for (uint32_t off : leaves) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    const Node* n = *r;
    for (size_t i = 0; i < n->size(); ++i) have.emplace_back(n->recnos[i], std::string(n->key(i)));
  }
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  std::vector<Entry> stray, missing;
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(stray));
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
  for (const Entry& e : stray) {
    if (Status s = do_remove(e.second, e.first); !s) return s;
  }
  for (const Entry& e : missing) {
    if (Status s = do_insert(e.second, e.first); !s) return s;
  }
  *mended += stray.size() + missing.size();
  return Status::ok();
}

// ------------------------------------------------------------ the repair

Status FileImpl::repair_tags(const repair_note::Owed& owed, uint32_t count) {
  for (auto& [name, tag] : tags_) {
    TagImpl& t = *tag;
    if (t.gone_) continue;
    std::vector<std::vector<uint32_t>> levels;
    std::string torn;
    if (Status s = t.tree_levels(&levels, &torn); !s) return s;
    if (!torn.empty()) {
      // No entry can be trusted to be found where it is looked for: the
      // tree is built anew from every record.
      Status s = rebuild_tag(t, [&](TagSink* sink) -> Status {
        for (uint32_t recno = 1; recno <= count; ++recno) {
          Result<std::optional<std::string>> k = record_keys_.key_of(t.info_, recno);
          if (!k) return k.status();
          if (*k) {
            if (Status a = sink->add(**k, recno); !a) return a;
          }
        }
        return Status::ok();
      });
      if (!s) return s;
      continue;
    }
    size_t mended = 0;
    if (Status s = t.mend_separators(levels, &mended); !s) return s;
    const std::vector<uint32_t>& leaves = levels.back();
    // A separator that was not its child's last entry sent the other
    // program's descents astray meanwhile: a key it removed or added may
    // have missed its place, on any record. Then every entry is compared.
    const bool every = owed.all || t.info_.unique || mended > 0;
    Status s = every ? t.mend_all(leaves, record_keys_, count, &mended)
                     : t.mend_records(leaves, owed.records, record_keys_, count, &mended);
    if (!s) return s;
    if (mended == 0) continue;
    // The entries' changes keep the separators above them as they go; a
    // last look makes sure that every one is its child's last entry.
    if (s = t.tree_levels(&levels, &torn); !s) return s;
    if (!torn.empty()) return Status::corruption(path_ + ": tag " + name + ": " + torn + " after its repair");
    if (s = t.mend_separators(levels, &mended); !s) return s;
  }
  return Status::ok();
}

Status FileImpl::repair_now() {
  const repair_note::Owed owed = owed_;
  Result<uint32_t> count = record_keys_.count();
  if (!count) return count.status();
  repairing_ = true;
  if (journal_) journal_->begin();
  // The counter moves before any page is written: another program whose
  // cache was filled at the old value never trusts it against half a
  // repair.
  Status s = announce_change();
  if (s) s = repair_tags(owed, *count);
  if (s) s = end_commit_part();
  if (!s) {
    undo_commit_part().ignore_error();  // the failure is the news
  }
  repairing_ = false;
  if (!s) return s;
  // Whole now: the note goes (a repairer that dies before leaves it for
  // the next, who finds nothing left to mend).
  s = repair_note::clear(fd_, path_, commits_.synced);
  block0_known_ = false;
  if (s) owed_ = repair_note::Owed();
  return s;
}

Status FileImpl::repair_owed(LockMode mode) {
  Status s;
  if (mode == LockMode::kShared) {
    // The repair writes: the lock is taken exclusive for it (another
    // station may make it meanwhile), then shared again.
    s = unlock_range(fd_, lock_offsets::kIndex, 1);
    if (s) s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kExclusive, path_);
    if (!s) return s;
    lock_mode_ = LockMode::kExclusive;
    if (journal_) journal_->new_hold();
    s = recover_then_refresh(LockMode::kExclusive);
  }
  if (s && owed_.owed) s = repair_now();
  if (mode == LockMode::kShared) {
    Status u = unlock_range(fd_, lock_offsets::kIndex, 1);
    if (u) u = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared, path_);
    lock_mode_ = LockMode::kShared;
    if (u && journal_) journal_->new_hold();
    if (u) u = recover_then_refresh(LockMode::kShared);
    s = core::first_failure(std::move(s), std::move(u));
  }
  return s;
}

Status FileImpl::make_owed_repair() {
  if (!owed_.owed || !can_repair() || lock_depth_ > 0) return Status::ok();
  // The lock's look repairs what it finds owed.
  Status s = acquire(LockMode::kExclusive);
  return s ? release() : s;
}

Status FileImpl::owe_repair(const std::vector<uint32_t>& records) {
  if (read_only_) return Status::invalid(path_ + ": index is open read-only");
  if (lock_depth_ > 0) {
    // Under a hold that goes on (an exclusive open, a commit across
    // tables): noted now, made at the first lock after it.
    if (lock_mode_ != LockMode::kExclusive || optimistic_) {
      return Status::invalid(path_ + ": a repair is noted under the exclusive lock");
    }
    Status s = repair_note::note(fd_, path_, records, commits_.synced);
    block0_known_ = false;
    return s;
  }
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kExclusive, path_);
  if (!s) return s;
  lock_depth_ = 1;
  lock_mode_ = LockMode::kExclusive;
  if (journal_) journal_->new_hold();
  s = recover_then_refresh(LockMode::kExclusive);
  if (s) s = repair_note::note(fd_, path_, records, commits_.synced);
  block0_known_ = false;
  if (s) {
    uint8_t b[cdx::kRepairBytes];
    s = read_at(cdx::kRepairAt, b, sizeof b);
    if (s) owed_ = repair_note::parse(b);
  }
  if (s && can_repair()) s = repair_now();
  lock_depth_ = 0;
  Status u = unlock_range(fd_, lock_offsets::kIndex, 1);
  return core::first_failure(std::move(s), std::move(u));
}

Result<CdxFile::OwedRepair> FileImpl::owed_repair() {
  OwedRepair out;
  Status s = locked(LockMode::kShared, [&]() -> Status {
    uint8_t b[cdx::kRepairBytes];
    Status r = read_at(cdx::kRepairAt, b, sizeof b);
    if (!r) return r;
    const repair_note::Owed o = repair_note::parse(b);
    out.owed = o.owed;
    out.all = o.all;
    out.records = o.records;
    return Status::ok();
  });
  if (!s) return s;
  return out;
}

}  // namespace cdx_internal
}  // namespace xbase
