// The check of a table's files against one another: the structural
// index's own pages, each tag against a fresh scan of the records, and the
// memo file against the records that point into it. What xbtool check
// shows, and what the office's repair decides by: an index it finds
// anything wrong with is built anew.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xbase/index/cdx.h"

namespace xbase {

// The problems of a check kept as text (the first ones; the rest only
// counted).
constexpr size_t kShownProblems = 20;

// The index file's structure (CdxFile::check) and the repair its header
// says it owes.
struct IndexFileCheck {
  std::vector<std::string> findings;
  // Each tag's entries as its leaves hold them.
  std::vector<std::pair<std::string, uint64_t>> leaf_entries;
  CdxFile::OwedRepair owed;
  bool clean() const { return findings.empty() && !owed.owed; }
};
// Only a failure to read the file is an error; damage is a finding.
core::Result<IndexFileCheck> check_index_file(CdxFile& file);

// One tag of the open table against its records.
struct TagCheck {
  std::string name;
  bool missing = false;   // the order has no tag in the file
  uint64_t entries = 0;   // walked forward
  uint64_t problem_count = 0;
  std::vector<std::string> problems;  // the first kShownProblems
  bool clean() const { return !missing && problem_count == 0; }
};
// Compares the tag of `order` (1-based) of `t` with the table's `count`
// records, in passes that keep no table in memory: the entries walked
// forward and backward must be as many as the leaves hold (`leaf_entries`,
// from check_index_file()) and (but for a unique tag) as the records its
// FOR condition admits; every entry must be its record's key, and every
// admitted record must have its entry (a unique tag: the first record of
// each key). A damaged index is a problem; a failure to read the table or
// to evaluate a key is the error.
core::Result<TagCheck> check_tag(WorkArea& t, int order, uint32_t count, uint64_t leaf_entries);

// The memo file of the table at `table_path` against every text its
// records point at, read as the files have them. The findings (the first
// kShownProblems are kept whole in `shown`) in `count`.
struct MemoCheck {
  uint64_t count = 0;
  std::vector<std::string> shown;
};
core::Result<MemoCheck> check_memo(const std::string& table_path);

}  // namespace xbase
