// Mending a table under one exclusive hold (table_mend.h).
#include "xbase/area/table_mend.h"

#include <algorithm>

#include "core/ascii.h"
#include "xbase/area/table_check.h"
#include "xbase/area/work_area_internal.h"
#include "xbase/commit/journal.h"
#include "xbase/index/cdx_salvage.h"

namespace xbase {

using work_area_internal::Ops;

namespace {

// The tag of `list` called `name`, in any letter case (list.end() when none).
template <typename List>
auto named(List& list, const std::string& name) {
  return std::find_if(list.begin(), list.end(), [&](const TagInfo& t) { return core::ascii_iequal(t.name, name); });
}

}  // namespace

class TableMender {
 public:
  TableMender(TableMend& out, const OpenOptions& options) : out_(out), options_(options) {}
  void run(const std::string& path, const std::vector<TagInfo>& tags);

 private:
  // Steps 1 and 2 on the table held.
  core::Status settle(WorkArea::Impl& m);
  // Step 3: what is wrong with the index (out_.fault), the index open
  // for the check only.
  core::Status check(WorkArea& wa, WorkArea::Impl& m, const std::vector<TagInfo>& own);
  core::Status check_tags(WorkArea& wa, WorkArea::Impl& m, const std::vector<TagInfo>& own);
  // Step 4.
  std::vector<TagInfo> plan(const std::vector<TagInfo>& own);
  // Puts the caller's definition in `tags` in place of each listed tag of
  // the same name that was left out of the build; whether it put any.
  bool stand_in(const std::vector<TagInfo>& own, std::vector<TagInfo>& tags);

  TableMend& out_;
  const OpenOptions options_;
  std::string cdx_;
  bool missing_ = false;
};

core::Status TableMender::settle(WorkArea::Impl& m) {
  if (auto st = settle_journal_for_rebuild(cdx_, missing_, options_.commits, &out_.recovery_damage, &out_.recovered);
      !st.is_ok()) {
    return st;
  }
  // The count as the recovery left it, then mended where it reaches past
  // the end of the file.
  if (auto st = m.dbf->reload_after_undo(); !st.is_ok()) return st;
  auto mend = mend_record_count(m.dbf->fd(), m.path);
  if (!mend.is_ok()) return mend.status();
  out_.count = mend.value();
  return m.dbf->reload_after_undo();
}

core::Status TableMender::check(WorkArea& wa, WorkArea::Impl& m, const std::vector<TagInfo>& own) {
  if (missing_) {
    out_.fault = TableMend::Fault::kMissing;
    return core::Status::ok();
  }
  // Read-only: nothing of the old file is written, nor a repair it owes
  // made (that too is a finding).
  auto cf = CdxFile::open(cdx_, m.cp, true, options_.commits, false);
  core::Status st = cf.status();
  if (st.is_ok()) {
    m.cdx = std::move(cf.value());
    st = check_tags(wa, m, own);
    Ops(wa, m).forget_cursor();
    m.orders.clear();
    m.order = 0;
    m.cdx.reset();
  }
  if (st.code() == core::Status::Code::kCorruption || st.code() == core::Status::Code::kNotFound ||
      st.code() == core::Status::Code::kInvalid) {
    out_.fault = TableMend::Fault::kUnreadable;
    out_.unreadable = st;
    return core::Status::ok();
  }
  return st;
}

core::Status TableMender::check_tags(WorkArea& wa, WorkArea::Impl& m, const std::vector<TagInfo>& own) {
  Ops ops(wa, m);
  if (auto st = ops.load_orders(true); !st.is_ok()) return st;
  auto file = check_index_file(*m.cdx);
  if (!file.is_ok()) return file.status();
  out_.problems = file.value().findings.size() + (file.value().owed.owed ? 1 : 0);
  wa.set_deleted_visible(true);
  const uint32_t count = m.dbf->record_count();
  for (int i = 1; i <= wa.order_count(); ++i) {
    const std::string name = m.orders[i - 1].info.name;
    uint64_t held = 0;
    for (const auto& [tag, n] : file.value().leaf_entries) {
      if (tag == name) held = n;
    }
    uint64_t found = 0;
    if (!m.orders[i - 1].key) {
      found = 1;  // its key does not compile
    } else if (auto r = check_tag(wa, i, count, held); !r.is_ok()) {
      // A key that does not evaluate is the tag's fault; reading is not.
      if (r.status().code() == core::Status::Code::kIo) return r.status();
      found = 1;
    } else if (!r.value().clean()) {
      found = std::max<uint64_t>(1, r.value().problem_count);
    }
    out_.problems += found;
    if (found != 0) out_.faulty_tags.push_back(name);
  }
  // A tag of the table's own the index lacks: the programs need it.
  for (const TagInfo& t : own) {
    if (std::any_of(m.orders.begin(), m.orders.end(),
                    [&](const WorkArea::Impl::Order& o) { return core::ascii_iequal(o.info.name, t.name); })) {
      continue;
    }
    ++out_.problems;
    out_.faulty_tags.push_back(t.name);
  }
  if (out_.problems != 0) out_.fault = TableMend::Fault::kChecked;
  return core::Status::ok();
}

std::vector<TagInfo> TableMender::plan(const std::vector<TagInfo>& own) {
  std::vector<std::pair<std::string, core::Status>> unreadable;
  auto listed = missing_ ? core::Result<std::vector<TagInfo>>(core::Status::not_found(cdx_))
                         : read_tag_list(cdx_, &unreadable);
  if (!listed.is_ok()) {
    out_.from_definition = true;
    return own;
  }
  std::vector<TagInfo> tags = std::move(listed.value());
  // A listed tag that cannot be read is made from the caller's
  // definition where it has one; the caller's tags the list lacks are
  // added.
  for (auto& [name, why] : unreadable) {
    auto it = named(own, name);
    if (it == own.end()) {
      out_.lost.emplace_back(name, why);
    } else {
      tags.push_back(*it);
      out_.added.push_back(it->name);
    }
  }
  for (const TagInfo& t : own) {
    if (named(tags, t.name) != tags.end()) continue;
    tags.push_back(t);
    out_.added.push_back(t.name);
  }
  return tags;
}

bool TableMender::stand_in(const std::vector<TagInfo>& own, std::vector<TagInfo>& tags) {
  bool put = false;
  for (auto lost = out_.lost.begin(); lost != out_.lost.end();) {
    auto mine = named(own, lost->first);
    auto listed = named(tags, lost->first);
    if (mine == own.end() || listed == tags.end()) {
      ++lost;
      continue;
    }
    lost->second.ignore_error();  // the caller's definition mends it
    *listed = *mine;
    out_.stood_in.push_back(mine->name);
    lost = out_.lost.erase(lost);
    put = true;
  }
  return put;
}

void TableMender::run(const std::string& path, const std::vector<TagInfo>& own) {
  auto found = find_table_file(path);
  if (!found.is_ok()) {
    out_.status = found.status();
    return;
  }
  const table_paths::PathParts parts = table_paths::split_path(found.value());
  cdx_ = table_paths::find_sibling(parts, ".cdx");
  missing_ = cdx_.empty();
  if (missing_) cdx_ = table_paths::new_sibling(parts, ".cdx");
  // The hold: nobody else has the table from here to the end.
  OpenOptions o = options_;
  o.exclusive = true;
  o.read_only = false;
  o.open_structural_index = false;
  o.count_past_end_ok = true;
  auto wa = WorkArea::open(found.value(), o);
  if (!wa.is_ok()) {
    out_.status = wa.status();
    return;
  }
  out_.held = true;
  WorkArea::Impl& m = *wa.value()->impl_;
  core::Status st = settle(m);
  if (st.is_ok()) st = check(*wa.value(), m, own);
  if (st.is_ok() && out_.fault != TableMend::Fault::kNone) {
    std::vector<TagInfo> tags = plan(own);
    auto built = Ops(*wa.value(), m).build_fresh_index(cdx_, tags, options_.commits, &out_.lost);
    // A header page overwritten with bytes that still read as texts lists
    // a tag of the caller's that does not build: the caller's definition
    // makes it instead, in one more build.
    if (built.is_ok() && stand_in(own, tags)) {
      built = Ops(*wa.value(), m).build_fresh_index(cdx_, tags, options_.commits, &out_.lost);
    }
    if (built.is_ok()) {
      out_.built = std::move(built.value());
    } else {
      st = built.status();
    }
  }
  core::Status closed = wa.value()->close();
  out_.status = core::first_failure(std::move(st), std::move(closed));
}

TableMend mend_table(const std::string& path, const std::vector<TagInfo>& tags, const OpenOptions& options) {
  TableMend out;
  TableMender(out, options).run(path, tags);
  return out;
}

}  // namespace xbase
