// Filling an office's tables one record at a time: the office tool writes
// the rates of a new office and the demo's data through it.
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/status.h"
#include "tools/office.h"
#include "xbase/area/work_area.h"
#include "xveldra/tables.h"

namespace office {

// Fills one record field by field; the first failure sticks.
class RecordWriter {
 public:
  RecordWriter(xbase::WorkArea& area, core::CodePage cp) : a_(area), cp_(cp) {}
  RecordWriter& text(const char* name, std::string_view utf8) {
    if (st_) st_ = a_.set_char(name, core::from_utf8(utf8, cp_));
    return *this;
  }
  RecordWriter& num(const char* name, const core::Decimal& v) {
    if (st_) st_ = a_.set_decimal(name, v);
    return *this;
  }
  RecordWriter& num(const char* name, int64_t v) { return num(name, core::Decimal::from_int(v)); }
  RecordWriter& date(const char* name, const core::Date& v) {
    if (st_) st_ = a_.set_date(name, v);
    return *this;
  }
  RecordWriter& flag(const char* name, bool v) {
    if (st_) st_ = a_.set_logical(name, v);
    return *this;
  }
  RecordWriter& amounts(const std::string& prefix, const Amounts& v) {
    for (int k = 0; k <= 9; ++k) {
      const std::string name = prefix + std::to_string(k);
      if (st_) st_ = a_.set_decimal(name, v[k]);
    }
    return *this;
  }
  core::Status done() {
    if (st_) st_ = a_.commit();
    return st_;
  }

 private:
  xbase::WorkArea& a_;
  core::CodePage cp_;
  core::Status st_;
};

// Opens a table of the office for writing, appends one record per item
// through `fill` and closes it.
template <typename Items, typename Fill>
core::Status fill_table(const std::string& dir, const char* table, core::CodePage cp,
                        const Items& items, Fill fill) {
  xbase::OpenOptions options;
  options.exclusive = true;
  options.code_page = cp;
  auto area = xbase::WorkArea::open(xveldra::table_path(tables_dir(dir), table), options);
  if (!area) return area.status();
  for (const auto& item : items) {
    if (auto st = (*area)->append_blank(); !st) return st;
    RecordWriter w(**area, cp);
    fill(w, item);
    if (auto st = w.done(); !st) return st.with_message(std::string(table) + ": " + st.message());
  }
  return (*area)->close();
}

}  // namespace office
