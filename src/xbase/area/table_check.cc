// The check of a table's index and memo file against its records
// (table_check.h).
#include "xbase/area/table_check.h"

#include <filesystem>

#include "core/hex.h"
#include "xbase/table/dbf_file.h"
#include "xbase/table/memo.h"

namespace xbase {

core::Result<IndexFileCheck> check_index_file(CdxFile& file) {
  IndexFileCheck out;
  // The file-level check fills the findings and the leaf entry count; only a failing status aborts
  // it, and the owed repair is read separately.
  if (auto st = file.check(&out.findings, &out.leaf_entries); !st.is_ok()) return st;
  auto owed = file.owed_repair();
  if (!owed.is_ok()) return owed.status();
  out.owed = owed.value();
  return out;
}

core::Result<TagCheck> check_tag(WorkArea& t, int order, uint32_t count, uint64_t leaf_entries) {
  auto info = *t.order_info(order);
  TagCheck out;
  out.name = info.name;
  CdxTag* tag = t.order_tag(order);
  if (tag == nullptr) {
    out.missing = true;
    return out;
  }
  auto report = [&](const std::string& what) {
    // Every problem is counted, but only the first kShownProblems texts are kept.
    if (++out.problem_count <= kShownProblems) out.problems.push_back(what);
  };
  // A damaged index is a finding; only other failures stop the check.
  auto damaged = [&](const core::Status& st) {
    if (st.code() != core::Status::Code::kCorruption) return false;
    report(st.message());
    return true;
  };
  auto c = tag->cursor();
  uint64_t backward = 0;
  // The backward walk only counts entries. A damaged page stops the count there, while any other
  // error aborts the whole check.
  for (core::Status st = c->last(); c->valid() || !st.is_ok(); st = c->prev()) {
    if (!st.is_ok()) {
      if (!damaged(st)) return st;
      break;
    }
    ++backward;
  }
  if (auto st = c->first(); !st.is_ok() && !damaged(st)) return st;
  bool have_prev = false;
  KeyEntry prev;
  uint64_t entries = 0;
  while (c->valid()) {
    const KeyEntry e = c->entry();
    ++entries;
    if (e.recno < 1 || e.recno > count) {
      report("entry for record " + std::to_string(e.recno) + " beyond the table");
    } else {
      if (auto st = t.go_to(e.recno); !st.is_ok()) return st;
      auto k = t.key_of_current(order);
      if (!k.is_ok()) return k.status();
      if (!k.value()) {
        report("record " + std::to_string(e.recno) + " has an entry but its FOR is false");
      } else if (*k.value() != e.key) {
        report("record " + std::to_string(e.recno) + " stored key " + core::hex_encode(e.key) +
               " but its key is " + core::hex_encode(*k.value()));
      }
    }
    // Equal neighbouring keys are a problem in a unique tag, and in any tag when the record number
    // repeats as well.
    if (have_prev && prev.key == e.key && (info.unique || prev.recno == e.recno)) {
      report("duplicate entry for key " + core::hex_encode(e.key));
    }
    // compare is negated for a descending tag, so a positive result means prev sorts after e in
    // the tag's own order.
    if (have_prev && tag->compare(prev.key, e.key) * (info.descending ? -1 : 1) > 0) {
      report("entries out of order at record " + std::to_string(e.recno));
    }
    prev = e;
    have_prev = true;
    if (auto st = c->next(); !st.is_ok()) {
      if (!damaged(st)) return st;
      break;
    }
  }
  // A forward walk, a backward walk and a leaf total that disagree, e.g. 10, 9 and 10, mean some
  // entry is reached one way but not another.
  if (entries != backward || entries != leaf_entries) {
    report("walks " + std::to_string(entries) + " entries forward, " + std::to_string(backward) +
           " backward, the leaves hold " + std::to_string(leaf_entries));
  }
  uint64_t admitted = 0;
  // Now the other direction: every record whose FOR holds must be found in the tag.
  for (uint32_t r = 1; r <= count; ++r) {
    if (auto st = t.go_to(r); !st.is_ok()) return st;
    auto k = t.key_of_current(order);
    if (!k.is_ok()) return k.status();
    if (!k.value()) continue;
    ++admitted;
    const std::string& key = *k.value();
    if (info.unique) {
      // A unique tag holds one entry per key, the one for the lowest record number with that key.
      // So the key is sought alone, and a later record sharing it is not reported missing.
      if (auto st = c->seek(key); !st.is_ok()) {
        if (!damaged(st)) return st;
        continue;
      }
      if (!c->valid() || c->entry().key != key) {
        report("key " + core::hex_encode(key) + " of record " + std::to_string(r) + " is missing");
      } else if (c->entry().recno > r) {
        report("key " + core::hex_encode(key) + " names record " + std::to_string(c->entry().recno) +
               ", not the first one " + std::to_string(r));
      }
    } else {
      // A non-unique tag must hold this exact pair of key and record.
      if (auto st = c->seek_exact(key, r); !st.is_ok()) {
        if (!damaged(st)) return st;
        continue;
      }
      if (!c->valid()) report("record " + std::to_string(r) + " has no entry " + core::hex_encode(key));
    }
  }
  // Only in a non-unique tag does every admitted record own one entry, so the counts must agree; a
  // unique tag may have fewer entries than records.
  if (!info.unique && admitted != entries) {
    report(std::to_string(entries) + " entries for " + std::to_string(admitted) + " records");
  }
  out.entries = entries;
  return out;
}

core::Result<MemoCheck> check_memo(const std::string& table_path) {
  auto dbf = DbfFile::open(table_path, false, true);
  if (!dbf.is_ok()) return dbf.status();
  const DbfHeader& h = dbf.value()->header();
  // The table's version byte decides between a DBT and an FPT memo file, and find_table_file looks
  // for it under that extension.
  const bool dbt = h.version == kDbfVersionDbtMemo;
  std::filesystem::path path(table_path);
  path.replace_extension(dbt ? ".DBT" : ".FPT");
  auto found = find_table_file(path.string(), dbt ? ".DBT" : ".FPT");
  if (!found.is_ok()) return found.status();
  auto memo = MemoFile::open(found.value(), dbt ? MemoFile::Kind::kDbt : MemoFile::Kind::kFpt, true);
  if (!memo.is_ok()) return memo.status();
  std::vector<MemoFile::Reference> refs;
  std::string rec;
  for (uint32_t r = 1; r <= h.record_count; ++r) {
    if (auto st = dbf.value()->read_record(r, rec); !st.is_ok()) return st;
    for (size_t i = 0; i < h.fields.size(); ++i) {
      if (h.fields[i].type != 'M') continue;
      std::string_view field = std::string_view(rec).substr(h.offsets[i], h.fields[i].length);
      // Each memo field's block reference is collected with its record number and field name, so
      // the memo check can say where a problem lies.
      refs.push_back({memo_block(field), r, h.fields[i].name});
    }
  }
  // The memo file is measured after every record is read: a text is
  // written before the record that points at it.
  std::vector<std::string> findings;
  if (auto st = memo.value()->check(refs, &findings); !st.is_ok()) return st;
  MemoCheck out;
  // count holds every finding, while shown keeps at most kShownProblems of them.
  out.count = findings.size();
  for (size_t i = 0; i < findings.size() && i < kShownProblems; ++i) out.shown.push_back(findings[i]);
  return out;
}

}  // namespace xbase
