// The registry of open work areas by alias, and saving and restoring
// areas' positions around a walk.
#include "xbase/area/work_area_internal.h"

namespace xbase {

using table_paths::split_path;

// ---------------------------------------------------------------- state lists

core::Status save_area(AreaStateList& list, WorkArea& area, int order) {
  // The state is pushed before the order changes, so restore_areas() puts the area back even when
  // set_order() below fails; an order below zero keeps the current one.
  AreaState s;
  s.area = &area;
  s.order = area.order();
  s.recno = area.recno();
  s.eof = area.eof();
  list.push_back(s);
  if (order >= 0 && order != area.order()) return area.set_order(order);
  return core::Status::ok();
}

core::Status restore_areas(const AreaStateList& list) {
  core::Status result;
  // Restored last saved first, so an area saved twice ends where the first save found it.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->area == nullptr) continue;
    core::Status st = it->area->set_order(it->order);
    if (st.is_ok()) {
      // An area saved at end of file goes back there through go_to(0).
      st = it->eof ? it->area->go_to(0) : it->area->go_to(it->recno);
    }
    // Every area is still restored after a failure; the first failure is the result.
    result = core::first_failure(std::move(result), std::move(st));
  }
  return result;
}

// ---------------------------------------------------------------- Tables

Tables::~Tables() { close_all().ignore_error(); }  // close_all() first to hear of a failure

core::Result<WorkArea*> Tables::open(const std::string& path, const OpenOptions& options) {
  OpenOptions o = options;
  // Aliases compare in any letter case, so "ord" and "ORD" clash.
  if (o.alias.empty()) o.alias = split_path(path).stem;
  if (find(o.alias) != nullptr) return core::Status::exists("alias " + o.alias + " is in use");
  auto wa = WorkArea::open(path, o);
  if (!wa.is_ok()) return wa.status();
  // Lets the area look up other aliases of this registry for its field lookups.
  wa.value()->impl_->tables = this;
  areas_.push_back(std::move(wa.value()));
  return areas_.back().get();
}

WorkArea* Tables::find(std::string_view alias) const {
  for (const auto& a : areas_) {
    if (core::ascii_iequal(a->alias(), alias)) return a.get();
  }
  return nullptr;
}

core::Status Tables::close(std::string_view alias) {
  for (auto it = areas_.begin(); it != areas_.end(); ++it) {
    if (core::ascii_iequal((*it)->alias(), alias)) {
      core::Status st = (*it)->close();
      // The area is dropped from the registry even when its close fails.
      areas_.erase(it);
      return st;
    }
  }
  return core::Status::not_found("alias " + std::string(alias) + " is not open");
}

core::Status Tables::close_all() {
  core::Status result;
  // Closed newest first; each close is tried whatever the last one did.
  while (!areas_.empty()) {
    core::Status st = areas_.back()->close();
    result = core::first_failure(std::move(result), std::move(st));
    areas_.pop_back();
  }
  return result;
}

std::vector<WorkArea*> Tables::areas() const {
  std::vector<WorkArea*> r;
  for (const auto& a : areas_) r.push_back(a.get());
  return r;
}

}  // namespace xbase
