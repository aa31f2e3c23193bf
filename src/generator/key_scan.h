// The rows table read straight from its file, in big blocks, without
// positioning a work area on each record: one sequential pass hands over
// every visible record with its entry number `K1`, and single records are
// read by number. The generator holds the table open exclusively through
// its work area, so nobody changes the file while it is read here.
//
// Records are handed over as their stored bytes (the deletion flag first);
// the header tells where each field lies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "xbase/format/dbf.h"

namespace generator {

class KeyScan {
 public:
  KeyScan() = default;
  KeyScan(const KeyScan&) = delete;
  KeyScan& operator=(const KeyScan&) = delete;
  ~KeyScan();

  // Opens `path` for reading and reads its header. False when the file
  // cannot be read or its header is unreadable.
  bool open(const std::string& path);
  // Takes the number field `name` as the key of the passes: its value in
  // units of the field's decimals. False when there is no such field.
  bool set_key(const std::string& name);

  const xbase::DbfHeader& header() const { return header_; }
  uint32_t record_count() const { return header_.record_count; }
  size_t record_length() const { return header_.record_length; }

  // Calls `fn`(record number, key, record bytes) for the visible records
  // from `from` on, in record order, until `fn` answers false or the table
  // ends. The key is 0 when no key was set. Answers the number of the
  // record after the last one handed over (record_count + 1 at the end), or
  // 0 after a read failure.
  uint32_t scan(uint32_t from,
                const std::function<bool(uint32_t, int64_t, std::string_view)>& fn);
  // Reads `count` records from `first` on into `out` (record after
  // record). False after a read failure.
  bool read_records(uint32_t first, size_t count, std::string& out);

 private:
  int64_t key_of(std::string_view record) const;

  int fd_ = -1;
  xbase::DbfHeader header_;
  xbase::FieldDef key_;
  uint32_t key_offset_ = 0;  // of the key field within a record
  bool has_key_ = false;
};

// A numeric field's stored text as a decimal with the field's decimals
// (blank is 0). Text that is no number throws TableError naming the field
// and its table.
core::Decimal decode_number(const xbase::FieldDef& field, std::string_view text,
                            std::string_view table = "EPWIERSZ.dbf");

}  // namespace generator
