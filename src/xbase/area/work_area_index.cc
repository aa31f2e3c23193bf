// The orders of a work area: loading and compiling them, building a tag
// from the records, creating and rebuilding index files, and the
// temporary index.
#include "xbase/area/work_area_internal.h"

#include <algorithm>
#include <fcntl.h>

#include "xbase/area/key_plan.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/index/cdx_salvage.h"
#include "xbase/io/env.h"

namespace xbase {
namespace work_area_internal {

namespace {
// Records are read for a bulk build in blocks of about this size.
constexpr size_t kScanBytes = 1u << 20;
}  // namespace

core::Status Ops::build(WorkArea::Impl::Order& o) { return build(std::vector{&o}); }

core::Status Ops::build(const std::vector<WorkArea::Impl::Order*>& orders) {
  if (orders.empty()) return core::Status::ok();
  const DbfHeader& h = header();
  std::vector<TagInfo> infos;
  // Keys of the common shapes come straight from the record bytes; the
  // others (and every tag with a FOR condition) from the evaluator, over
  // the record put in the area's buffer.
  std::vector<std::optional<KeyPlan>> plans;
  for (WorkArea::Impl::Order* o : orders) {
    infos.push_back(o->info);
    plans.push_back(o->key && !o->cond && !o->temp ? KeyPlan::make(*o->key, h, o->info, m_.cp)
                                                   : std::nullopt);
  }
  set_phantom();
  auto fill = [&](const std::vector<CdxFile::TagSink*>& sinks) -> core::Status {
    const uint64_t count = m_.dbf->record_count();
    const size_t length = h.record_length;
    const uint64_t per_block = std::max<size_t>(1, kScanBytes / length);
    std::string block, key;
    for (uint64_t first = 1; first <= count;) {
      const uint64_t n = std::min(per_block, count - first + 1);
      // Through the table file, records still in its write-behind buffer too.
      if (auto st = m_.dbf->read_at(h.header_length + (first - 1) * length,
                                    static_cast<size_t>(n * length), block);
          !st.is_ok()) {
        return st;
      }
      for (uint64_t i = 0; i < n; ++i) {
        std::string_view record(block.data() + i * length, length);
        const auto recno = static_cast<uint32_t>(first + i);
        bool in_buffer = false;
        for (size_t j = 0; j < orders.size(); ++j) {
          if (plans[j]) {
            plans[j]->encode(record, key);
            if (auto st = sinks[j]->add(key, recno); !st.is_ok()) return st;
            continue;
          }
          if (!in_buffer) {
            m_.rec.assign(record);
            m_.recno = recno;
            m_.eof = false;
            in_buffer = true;
          }
          auto k = key_of(*orders[j], false);
          if (!k.is_ok()) return k.status();
          if (!k.value()) continue;
          if (auto st = sinks[j]->add(*k.value(), recno); !st.is_ok()) return st;
        }
      }
      first += n;
    }
    return core::Status::ok();
  };
  auto st = orders[0]->file->build_tags(infos, fill);
  set_phantom();
  return st;
}

core::Status Ops::compile_order(WorkArea::Impl::Order& o, bool tolerate) {
  if (!o.info.key_expr.empty()) {
    auto k = Expression::compile(o.info.key_expr, wa_);
    if (k.is_ok()) {
      o.key = std::move(k.value());
      o.plan_made = false;
    } else if (!tolerate) {
      return core::Status::invalid("tag " + o.info.name + ": " + k.status().message());
    }
  }
  if (!o.info.for_expr.empty()) {
    auto f = Expression::compile(o.info.for_expr, wa_);
    if (f.is_ok()) {
      o.cond = std::move(f.value());
    } else if (!tolerate) {
      return core::Status::invalid("tag " + o.info.name + " FOR: " + f.status().message());
    }
  }
  return core::Status::ok();
}

core::Status Ops::shape_order(WorkArea::Impl::Order& o) {
  set_phantom();
  if (auto st = compile_order(o, false); !st.is_ok()) return st;
  if (o.cond && o.cond->type() != ValueType::kLogical) {
    return core::Status::invalid("FOR condition of " + o.info.name + " is not logical");
  }
  auto probe = o.key->eval(wa_);
  if (!probe.is_ok()) return probe.status();
  switch (probe->type()) {
    case ValueType::kChar:
      o.info.type = KeyType::kChar;
      o.info.key_length = static_cast<int>(probe->as_char().size());
      if (o.info.key_length < 1 || o.info.key_length > 240) {
        return core::Status::invalid("key of " + o.info.name + " must be 1 to 240 bytes");
      }
      break;
    case ValueType::kNumeric: o.info.type = KeyType::kNumeric; o.info.key_length = 8; break;
    case ValueType::kDate: o.info.type = KeyType::kDate; o.info.key_length = 8; break;
    case ValueType::kLogical: o.info.type = KeyType::kLogical; o.info.key_length = 1; break;
    default: return core::Status::invalid("key of " + o.info.name + " has no type");
  }
  return core::Status::ok();
}

void Ops::fix_key_type(WorkArea::Impl::Order& o) {
  if (!o.key || o.temp) return;
  KeyType type;
  switch (o.key->type()) {
    case ValueType::kChar: type = KeyType::kChar; break;
    case ValueType::kNumeric: type = KeyType::kNumeric; break;
    case ValueType::kDate: type = KeyType::kDate; break;
    case ValueType::kLogical: type = KeyType::kLogical; break;
    default: return;
  }
  IndexGuard guard(o.file, LockMode::kShared);
  CdxTag* t = o.find_tag();
  if (t == nullptr) return;
  if (t->info().type != type) t->set_type(type);
  o.info.type = type;
}

core::Status Ops::load_orders(bool tolerate) {
  forget_cursor();
  std::vector<WorkArea::Impl::Order> temp;
  for (auto& o : m_.orders) {
    if (o.temp) temp.push_back(std::move(o));
  }
  m_.orders.clear();
  if (m_.cdx) {
    auto tags = m_.cdx->tags();
    if (!tags.is_ok()) return tags.status();
    for (const TagInfo& info : tags.value()) {
      WorkArea::Impl::Order o;
      o.file = m_.cdx.get();
      o.info = info;
      if (auto st = compile_order(o, tolerate); !st.is_ok()) return st;
      fix_key_type(o);
      m_.orders.push_back(std::move(o));
    }
  }
  for (auto& o : temp) m_.orders.push_back(std::move(o));
  return core::Status::ok();
}

core::Result<std::vector<std::string>> Ops::build_fresh_index(
    const std::string& cdx, const std::vector<TagInfo>& tags, const CommitOptions& commits,
    std::vector<std::pair<std::string, core::Status>>* lost) {
  const std::string fresh = cdx + ".NEW";
  std::vector<std::string> built;
  {
    auto nf = CdxFile::create(fresh, m_.cp, true, commits);
    if (!nf.is_ok()) return nf.status();
    core::Status st;
    std::vector<WorkArea::Impl::Order> orders(tags.size());
    std::vector<WorkArea::Impl::Order*> all;
    // A tag that cannot be built is left out where the caller tells it;
    // an I/O error stops everything.
    auto left_out = [&](const WorkArea::Impl::Order& o, const core::Status& why) {
      if (lost == nullptr || why.code() == core::Status::Code::kIo) return false;
      lost->emplace_back(o.info.name, why);
      return true;
    };
    for (size_t i = 0; i < tags.size() && st.is_ok(); ++i) {
      WorkArea::Impl::Order& order = orders[i];
      order.file = nf.value().get();
      order.info = tags[i];
      if (core::Status shaped = shape_order(order); shaped.is_ok()) {
        all.push_back(&order);
      } else if (!left_out(order, shaped)) {
        st = shaped;
      }
    }
    if (st.is_ok()) st = build(all);
    if (!st.is_ok() && lost != nullptr && st.code() != core::Status::Code::kIo && all.size() > 1) {
      // A key that fails on some record: each tag alone, so that only the
      // ones it fails are left out (a build that fails wrote nothing).
      st = core::Status::ok();
      for (WorkArea::Impl::Order* o : all) {
        core::Status one = build(*o);
        if (one.is_ok()) {
          built.push_back(o->info.name);
        } else if (!left_out(*o, one)) {
          st = one;
          break;
        }
      }
    } else if (st.is_ok()) {
      for (const WorkArea::Impl::Order* o : all) built.push_back(o->info.name);
    }
    if (st.is_ok()) st = nf.value()->flush();
    if (st.is_ok()) {
      // The new file whole on disk before its name replaces the old one.
      int fd = env().open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || env().sync(fd, false) != 0) st = core::Status::system_error("sync " + fresh, errno);
      if (fd >= 0) env().close(fd);
    }
    if (!st.is_ok()) {
      nf.value().reset();
      for (const std::string& left : {fresh, journal_path_for(fresh)}) {
        table_paths::erase_file(left).ignore_error();  // the build's failure is the news
      }
      return st;
    }
  }
  if (env().rename(fresh.c_str(), cdx.c_str()) != 0) {
    core::Status st = core::Status::system_error("rename " + fresh + " to " + cdx, errno);
    for (const std::string& left : {fresh, journal_path_for(fresh)}) {
      table_paths::erase_file(left).ignore_error();  // the rename's failure is the news
    }
    return st;
  }
  if (commits.synced) {
    if (auto st = jcodec::sync_dir(jcodec::dir_of(cdx)); !st.is_ok()) return st;
  }
  // The fresh file's own journal (finished) has no file left to serve, nor
  // has the old file's (settled before the build).
  for (const std::string& journal : {journal_path_for(fresh), journal_path_for(cdx)}) {
    if (auto st = table_paths::erase_file(journal); !st.is_ok()) return st;
  }
  if (!m_.dbf->header().has_structural_cdx()) {
    if (auto st = m_.dbf->set_flags(m_.dbf->header().flags | kDbfFlagStructuralCdx); !st.is_ok()) return st;
  }
  return built;
}

}  // namespace work_area_internal

using table_paths::PathParts;
using table_paths::split_path;
using table_paths::find_sibling;
using table_paths::new_sibling;
using table_paths::erase_file;
using work_area_internal::IndexGuard;
using work_area_internal::Ops;

// ---------------------------------------------------------------- indexes

core::Status WorkArea::index_on(std::string_view tag, std::string_view key_expr,
                                std::string_view for_expr, bool unique, bool descending) {
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  if (!file_locked()) return core::Status::locked("index creation needs exclusive use of " +
                                                  impl_->alias);
  if (tag.empty() || tag.size() > 10) return core::Status::invalid("tag name must be 1 to 10 characters");
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  WorkArea::Impl::Order o;
  o.info.name = core::ascii_upper(tag);
  o.info.key_expr = std::string(key_expr);
  o.info.for_expr = std::string(for_expr);
  o.info.unique = unique;
  o.info.descending = descending;
  if (auto st = ops.shape_order(o); !st.is_ok()) return st;
  if (!impl_->cdx) {
    std::string path = find_sibling(impl_->parts, ".cdx");
    if (path.empty()) path = new_sibling(impl_->parts, ".cdx");
    auto cf = CdxFile::create(path, impl_->cp, true, impl_->commits);
    if (!cf.is_ok()) return cf.status();
    impl_->cdx = std::move(cf.value());
    impl_->cdx_held = false;
    ops.attach_journal();
    if (auto st = impl_->dbf->set_flags(impl_->dbf->header().flags | kDbfFlagStructuralCdx);
        !st.is_ok()) {
      return st;
    }
    if (auto st = ops.hold_indexes(); !st.is_ok()) return st;
  }
  o.file = impl_->cdx.get();
  if (auto st = impl_->dbf->refresh_count(); !st.is_ok()) return st.status();
  if (auto st = ops.build(o); !st.is_ok()) {
    ops.set_phantom();
    return st;
  }
  if (auto st = ops.load_orders(false); !st.is_ok()) return st;
  if (auto st = ops.give_record_keys(); !st.is_ok()) return st;
  impl_->order = 0;
  for (int i = 0; i < order_count(); ++i) {
    if (impl_->orders[i].info.name == o.info.name && !impl_->orders[i].temp) impl_->order = i + 1;
  }
  clear_scopes();
  return ops.settled([&] { return ops.top(); });
}

core::Status WorkArea::reindex() {
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  if (!file_locked()) return core::Status::locked("reindex needs exclusive use of " + impl_->alias);
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  if (auto st = impl_->dbf->refresh_count(); !st.is_ok()) return st.status();
  {
    // Every tag in one commit: a kill leaves the old index whole.
    IndexGuard whole = ops.commit_guard();
    if (!whole.status().is_ok()) return whole.status();
    // The tags of each index file from one pass over the table.
    std::vector<CdxFile*> files;
    for (auto& o : impl_->orders) {
      if (!o.temp && std::find(files.begin(), files.end(), o.file) == files.end()) files.push_back(o.file);
    }
    for (CdxFile* f : files) {
      std::vector<WorkArea::Impl::Order*> of_file;
      for (auto& o : impl_->orders) {
        if (!o.temp && o.file == f) of_file.push_back(&o);
      }
      if (auto st = ops.build(of_file); !st.is_ok()) return st;
    }
    if (auto st = whole.release(); !st.is_ok()) return st;
  }
  if (impl_->cdx_held) {
    // An exclusive open's commit runs until the next flush: ended here,
    // the old image of every page (a journal as large as the index) is
    // no longer needed, and the journal is cut back at once instead of
    // at close. The buffered records go with it, as their keys do.
    if (auto st = impl_->dbf->write_behind(); !st.is_ok()) return st;
    if (auto st = impl_->cdx->flush(); !st.is_ok()) return st;
  }
  if (auto st = ops.load_orders(false); !st.is_ok()) return st;
  return ops.settled([&] { return ops.top(); });
}

core::Result<size_t> WorkArea::rebuild_index(const std::string& path,
                                             const OpenOptions& options) {
  return rebuild_index_from(path, nullptr, options);
}

core::Result<size_t> WorkArea::rebuild_index(const std::string& path, const std::vector<TagInfo>& tags,
                                             const OpenOptions& options) {
  return rebuild_index_from(path, &tags, options);
}

core::Result<size_t> WorkArea::rebuild_index_from(const std::string& path,
                                                  const std::vector<TagInfo>* given,
                                                  const OpenOptions& options) {
  auto found = find_table_file(path);
  if (!found.is_ok()) return found.status();
  PathParts parts = split_path(found.value());
  std::string cdx = find_sibling(parts, ".cdx");
  const bool missing = cdx.empty();
  if (missing) {
    if (given == nullptr) return core::Status::not_found("index file of " + found.value() + " is missing");
    cdx = new_sibling(parts, ".cdx");
  }
  OpenOptions o = options;
  o.exclusive = true;  // nobody else has the table, so nobody has its index
  o.read_only = false;
  o.open_structural_index = false;
  auto wa = WorkArea::open(found.value(), o);
  if (!wa.is_ok()) return wa.status();
  // A dead writer's commit is settled first; the damage its recovery
  // reports is what the rebuild mends.
  core::Status damage;
  if (auto st = settle_journal_for_rebuild(cdx, missing, options.commits, &damage); !st.is_ok()) return st;
  damage.ignore_error();  // the fresh index below is its mend
  // The names and expressions are all a rebuild needs of the old file:
  // they are read without trusting anything else of it, and each key's
  // type and width come from its expression as when the tag was made.
  // Given tags need nothing of it at all.
  std::vector<TagInfo> listed_tags;
  if (given == nullptr) {
    auto listed = read_tag_list(cdx);
    if (!listed.is_ok()) return listed.status();
    listed_tags = std::move(listed.value());
  }
  const std::vector<TagInfo>& tags = given != nullptr ? *given : listed_tags;
  auto built = Ops(*wa.value(), *wa.value()->impl_).build_fresh_index(cdx, tags, options.commits, nullptr);
  if (!built.is_ok()) return built.status();
  if (auto st = wa.value()->close(); !st.is_ok()) return st;
  return built.value().size();
}

core::Result<std::optional<std::string>> WorkArea::key_of_current(int order) {
  if (order <= 0 || order > order_count()) return core::Status::invalid("no such order");
  OPS;
  return ops.key_of(impl_->orders[order - 1], false);
}

CdxTag* WorkArea::order_tag(int order) {
  OPS;
  return ops.tag(order);
}

core::Status WorkArea::create_temp_index(
    const std::string& path, const std::function<core::Result<std::string>(WorkArea&)>& key,
    int key_length, const ProgressFn& progress, uint64_t step) {
  if (impl_->temp_cdx) return core::Status::invalid("a temporary index is open already");
  if (key_length < 1 || key_length > 240) return core::Status::invalid("bad temporary key length");
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  PathParts p = split_path(path);
  std::string file = p.ext.empty() ? path + ".cdx" : path;
  auto cf = CdxFile::create(file, impl_->cp, true, impl_->commits);
  if (!cf.is_ok()) return cf.status();
  impl_->temp_cdx = std::move(cf.value());
  impl_->temp_path = file;
  WorkArea::Impl::Order o;
  o.file = impl_->temp_cdx.get();
  o.temp = true;
  o.key_fn = key;
  o.info.name = "TEMP";
  o.info.type = KeyType::kChar;
  o.info.key_length = key_length;

  // Walk the visible records of the current scope in the controlling order.
  core::Status failure;
  bool stopped = false;
  bool started = false;
  uint64_t done = 0;
  if (step == 0) step = 1;
  auto source = [&](KeyEntry& out) -> bool {
    core::Status st = started ? ops.skip(1) : ops.top();
    started = true;
    if (!st.is_ok()) {
      failure = st;
      return false;
    }
    if (impl_->eof) return false;
    auto k = key(*this);
    if (!k.is_ok()) {
      failure = k.status();
      return false;
    }
    out.key = keys::encode_char(k.value(), key_length);
    out.recno = impl_->recno;
    ++done;
    if (progress && done % step == 0 && !progress(done)) {
      stopped = true;
      return false;
    }
    return true;
  };
  core::Status st = impl_->temp_cdx->build_tag(o.info, source);
  st = core::first_failure(std::move(st), std::move(failure));
  if (st.is_ok() && stopped) st = core::Status::invalid("index build stopped");
  if (!st.is_ok()) {
    impl_->temp_cdx.reset();
    erase_file(impl_->temp_path).ignore_error();  // the build's failure is the news
    erase_file(journal_path_for(impl_->temp_path)).ignore_error();
    impl_->temp_path.clear();
    return st;
  }
  impl_->temp_prev_order = impl_->order;
  impl_->orders.push_back(std::move(o));
  impl_->order = order_count();
  impl_->temp_held = false;
  if (auto held = ops.hold_indexes(); !held.is_ok()) return held;
  clear_scopes();
  return ops.settled([&] { return ops.top(); });
}

core::Status WorkArea::create_temp_index(const std::string& path, std::string_view key_expr,
                                         const ProgressFn& progress, uint64_t step) {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  auto compiled = Expression::compile(key_expr, *this);
  if (!compiled.is_ok()) return compiled.status();
  if (compiled->type() != ValueType::kChar) {
    return core::Status::invalid("temporary index key must be text: " + std::string(key_expr));
  }
  // The width: the key's value on a blank record.
  uint32_t here = impl_->eof ? 0 : impl_->recno;
  ops.set_phantom();
  auto probe = compiled->eval(*this);
  if (auto st = here ? ops.load(here, nullptr) : core::Status::ok(); !st.is_ok()) return st;
  if (!probe.is_ok()) return probe.status();
  int length = static_cast<int>(probe->as_char().size());
  auto expr = std::make_shared<Expression>(std::move(compiled.value()));
  auto key = [expr](WorkArea& area) -> core::Result<std::string> {
    auto v = expr->eval(area);
    if (!v.is_ok()) return v.status();
    return v->as_char();
  };
  return create_temp_index(path, key, length, progress, step);
}

core::Status WorkArea::close_temp_index() {
  if (!impl_->temp_cdx) return core::Status::ok();
  OPS;
  core::Status st = ops.commit();
  int t = ops.temp_order();
  bool controlling = impl_->order == t;
  if (t > 0) impl_->orders.erase(impl_->orders.begin() + (t - 1));
  if (controlling) {
    impl_->order = std::min(impl_->temp_prev_order, order_count());
  }
  impl_->scopes.erase("\x01TEMP");
  impl_->pos_key = ops.position_key();
  ops.forget_cursor();
  impl_->temp_held = false;
  impl_->temp_cdx.reset();
  auto e = erase_file(impl_->temp_path);
  e = core::first_failure(std::move(e), erase_file(journal_path_for(impl_->temp_path)));
  impl_->temp_path.clear();
  return core::first_failure(std::move(st), std::move(e));
}

bool WorkArea::has_temp_index() const { return impl_->temp_cdx != nullptr; }

core::Status WorkArea::with_index_read_lock(const std::function<core::Status()>& walk) {
  // A pending change is written first: nothing can be written inside.
  if (auto st = commit(); !st.is_ok()) return st;
  CdxFile* file = impl_->cdx.get();
  if (file == nullptr || impl_->cdx_held) return walk();
  // The lock is taken for real: every commit of another station waits for
  // it, so the moves inside need no look at the counter after their reads,
  // and records near each other are read in blocks.
  if (auto st = file->lock_shared_firm(); !st.is_ok()) return st;
  impl_->dbf->begin_steady_reads();
  core::Status st = walk();
  impl_->dbf->end_steady_reads();
  core::Status released = file->unlock();
  return core::first_failure(std::move(st), std::move(released));
}

}  // namespace xbase
