// One commit across several tables (commit_together): the tables'
// structural indexes locked in one order, their journals joined under the
// first one's (journal.h), the parts written and the commit's point
// passed at the coordinator, or everything undone.
#include "xbase/area/work_area_internal.h"

#include <algorithm>
#include <cassert>
#include <sys/stat.h>

namespace xbase {
namespace work_area_internal {
namespace {

// A table of the commit.
struct Part {
  WorkArea* wa = nullptr;
  WorkArea::Impl* m = nullptr;
  std::string name;  // its index's file name: the order of the locks
  CdxFile* file() const { return m->cdx.get(); }
};

bool same_dir(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

class Group {
 public:
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  // `body` left by an exception: nothing of the commit stays.
  ~Group() {
    if (step_ == Step::kBegun) end(core::Status::invalid("a commit across tables was left")).ignore_error();
  }
  core::Status gather(const std::vector<std::pair<WorkArea*, WorkArea::Impl*>>& areas);
  core::Status begin();
  core::Status end(core::Status st);

 private:
  Ops ops(const Part& p) const { return Ops(*p.wa, *p.m); }
  core::Status commit_each();
  core::Status lock_all();
  void unlock(size_t count);
  core::Status publish();
  void undo();
  // Every index of the commit held exclusive, the locks taken in the
  // order of the index names; for assert() only.
  [[maybe_unused]] bool all_held() const;

  // The commit's steps, in order: the tables gathered, the commit begun
  // (the indexes locked, the journals joined), ended (published or undone).
  enum class Step { kGathering, kBegun, kEnded };
  std::vector<Part> parts_;
  Step step_ = Step::kGathering;
};

bool Group::all_held() const {
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (!parts_[i].file()->held_exclusive()) return false;
    if (i > 0 && !(parts_[i - 1].name < parts_[i].name)) return false;
  }
  return true;
}

core::Status Group::gather(const std::vector<std::pair<WorkArea*, WorkArea::Impl*>>& areas) {
  std::string dir;
  for (const auto& area : areas) {
    // Named apart: a lambda may not capture a structured binding here.
    WorkArea* const wa = area.first;
    WorkArea::Impl* const m = area.second;
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.m == m; })) continue;
    if (!m->cdx || m->read_only || m->cdx->journal() == nullptr) {
      return core::Status::invalid(m->alias + ": a commit across tables needs each table writable, with"
                                              " its structural index");
    }
    Part p{wa, m, jcodec::base_of(m->cdx->path())};
    const std::string d = jcodec::dir_of(m->cdx->path());
    if (parts_.empty()) {
      dir = d;
    } else if (!same_dir(dir, d)) {
      return core::Status::invalid(m->alias + ": a commit across tables needs the tables in one directory");
    }
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& q) { return q.name == p.name; })) {
      return core::Status::invalid(m->alias + ": the table is open twice in one commit across tables");
    }
    parts_.push_back(std::move(p));
  }
  // One order for every station: no two of them wait for each other.
  std::sort(parts_.begin(), parts_.end(), [](const Part& a, const Part& b) { return a.name < b.name; });
  return core::Status::ok();
}

core::Status Group::commit_each() {
  for (const Part& p : parts_) {
    if (auto st = ops(p).commit(); !st.is_ok()) return st;
    // An exclusive open's commits run to its next flush: those before
    // the commit across tables are one commit of their own.
    if (p.m->dbf->exclusive()) {
      if (auto st = p.m->dbf->write_behind(); !st.is_ok()) return st;
      if (auto st = p.file()->flush(); !st.is_ok()) return st;
    }
  }
  return core::Status::ok();
}

core::Status Group::lock_all() {
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (auto st = parts_[i].file()->lock(LockMode::kExclusive); !st.is_ok()) {
      unlock(i);
      return st;
    }
  }
  return core::Status::ok();
}

void Group::unlock(size_t count) {
  for (size_t i = count; i-- > 0;) {
    parts_[i].file()->unlock().ignore_error();  // nothing of a commit is left to write
  }
}

core::Status Group::begin() {
  assert(step_ == Step::kGathering && !parts_.empty());
  if (auto st = commit_each(); !st.is_ok()) return st;
  if (auto st = lock_all(); !st.is_ok()) return st;
  assert(all_held());
  std::vector<Journal*> members;
  for (Part& p : parts_) {
    p.m->dbf->defer_unlocks();
    if (&p != &parts_.front()) members.push_back(p.file()->journal());
  }
  parts_.front().file()->journal()->lead(members);
  step_ = Step::kBegun;
  return core::Status::ok();
}

// The changes still pending, then every part written, the coordinator's
// end (the commit's point) and the members' ends.
core::Status Group::publish() {
  for (const Part& p : parts_) {
    if (auto st = ops(p).commit(); !st.is_ok()) return st;
    // A commit inside that failed was not undone at once (the hold goes
    // on): the whole is undone, whatever `body` made of the failure.
    if (p.file()->hold_failed()) {
      return core::Status::invalid(p.m->alias + ": a change inside a commit across tables failed");
    }
  }
  for (const Part& p : parts_) {
    if (!p.m->dbf->exclusive()) continue;
    if (auto st = p.m->dbf->write_behind(); !st.is_ok()) return st;
  }
  for (size_t i = 1; i < parts_.size(); ++i) {
    if (auto st = parts_[i].file()->write_commit_pages(); !st.is_ok()) return st;
  }
  if (auto st = parts_.front().file()->end_commit_part(); !st.is_ok()) return st;
  for (size_t i = 1; i < parts_.size(); ++i) {
    // The commit stands: a mark left set here is cleared by the next
    // process to lock the table (its coordinator is past the point).
    parts_[i].file()->end_commit_part().ignore_error();
  }
  return core::Status::ok();
}

// The members first: the coordinator's mark tells them, until it is
// cleared, that the commit is not whole.
void Group::undo() {
  for (size_t i = parts_.size(); i-- > 0;) {
    // A rollback that fails leaves the journal for the next locker.
    parts_[i].file()->undo_commit_part().ignore_error();
  }
  for (const Part& p : parts_) ops(p).forget_after_undo();
}

core::Status Group::end(core::Status st) {
  assert(step_ == Step::kBegun && all_held());
  step_ = Step::kEnded;
  if (st.is_ok()) st = publish();
  if (!st.is_ok()) undo();
  parts_.front().file()->journal()->leave_group();
  for (const Part& p : parts_) {
    st = core::first_failure(std::move(st), p.m->dbf->release_deferred());
  }
  unlock(parts_.size());
  return st;
}

}  // namespace

void Ops::forget_after_undo() {
  m_.deleted_set.clear();
  forget_cursor();
  m_.scratch_recno = 0;
  if (m_.dbf->appending() != 0) m_.dbf->end_append(false);
  const bool kept = m_.dbf->reload_after_undo().is_ok() && !m_.eof && m_.recno <= m_.dbf->record_count();
  // A record appended inside is gone, and its lock with it.
  if (!kept && !m_.eof && m_.recno > m_.dbf->record_count()) m_.dbf->unlock_record(m_.recno).ignore_error();
  if (!kept || !load(m_.recno, nullptr).is_ok()) set_phantom();
}

}  // namespace work_area_internal

core::Status commit_together(const std::vector<WorkArea*>& areas,
                             const std::function<core::Status()>& body) {
  std::vector<std::pair<WorkArea*, WorkArea::Impl*>> parts;
  for (WorkArea* a : areas) {
    if (a != nullptr) parts.emplace_back(a, a->impl_.get());
  }
  if (parts.empty()) return body();
  work_area_internal::Group group;
  if (auto st = group.gather(parts); !st.is_ok()) return st;
  if (auto st = group.begin(); !st.is_ok()) return st;
  return group.end(body());
}

}  // namespace xbase
