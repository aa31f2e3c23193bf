// One sequential pass over a table file for the entry number `K1` of every
// visible record, without positioning a work area on each record: the
// rows table is read in big blocks straight from its file, which the
// generator holds open exclusively through its work area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xbase/dbf.h"

namespace generator {

class KeyScan {
 public:
  // Opens `path` for reading and finds the numeric field `field`. Answers
  // false when the file cannot be read, or the field is missing, not
  // numeric or not a whole number.
  bool open(const std::string& path, const std::string& field);
  ~KeyScan();

  uint32_t record_count() const { return header_.record_count; }
  // The field's width: its values lie within what that many characters
  // hold.
  int width() const { return field_.length; }

  // Calls `fn`(record number, key) for the visible records from `from` on,
  // in record order, until `fn` answers false or the table ends. Answers
  // the number of the record after the last one handed over (record_count
  // + 1 at the end), or 0 after a read failure.
  uint32_t scan(uint32_t from, const std::function<bool(uint32_t, int64_t)>& fn);

 private:
  int fd_ = -1;
  xbase::DbfHeader header_;
  xbase::FieldDef field_;
  uint32_t offset_ = 0;  // of the field within a record
};

}  // namespace generator
