/*
 * Reads, checks and writes the header of a DBF table, and turns field texts into Values and back.
 * parse_dbf_header decodes the fixed 32-byte part and then each 32-byte field descriptor, putting
 * every field through check_field, the same check layout_dbf_header applies when a structure is
 * created. layout_dbf_header fills the offsets and the record and header lengths that
 * build_dbf_header writes out; with header_length still at zero, build refuses. decode_field and
 * encode_field convert the text at a field's offset in a record; numeric text tries the quick
 * plain_number path before Decimal::parse. Failures carry a Fault and a Cause (position, bound,
 * name, value) through fault_status.
 */
#include "xbase/format/dbf.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/decimal.h"
#include "xbase/io/fault.h"

namespace xbase {
namespace {

// Letters and underscore may come anywhere in a name, digits only after the first character, so
// "2ND" fails and "A2" passes.
bool valid_name_char(char c, bool first) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c == '_') return true;
  return !first && c >= '0' && c <= '9';
}

// A header that cannot be read: `fault`, told as `what`.
core::Status bad_header(Fault fault, std::string what, core::Cause cause = {}) {
  return fault_status(core::Status::Code::kCorruption, fault, std::move(what), std::move(cause));
}

// Checks one field for both parsing and creation.
core::Status check_field(const FieldDef& f, size_t index) {
  // Fields are counted from 1 in messages and causes.
  std::string where = "field " + std::to_string(index + 1);
  if (f.name.empty() || f.name.size() > 10) {
    return bad_header(Fault::kFieldName, where + ": name must be 1 to 10 characters", cause_at(index + 1));
  }
  for (size_t i = 0; i < f.name.size(); ++i) {
    if (!valid_name_char(f.name[i], i == 0)) {
      return bad_header(Fault::kFieldName, where + ": bad character in name \"" + f.name + "\"",
                        cause_at(index + 1));
    }
  }
  where = "field " + f.name;
  // The cause carries the width, the name and the type letter; for a decimals failure its position
  // is replaced by the decimals.
  core::Cause field = cause_at(static_cast<uint64_t>(f.length));
  field.name = f.name;
  field.value = std::string(1, f.type);
  const auto bad_width = [&](const char* what) { return bad_header(Fault::kFieldWidth, where + what, field); };
  switch (f.type) {
    case 'C':
      if (f.length < 1 || f.length > kMaxCharLength) return bad_width(": character width out of range");
      break;
    case 'N':
      if (f.length < 1 || f.length > 20) return bad_width(": numeric width must be 1 to 20");
      // Besides the 0..15 range, a field with decimals needs two more places for the point and at
      // least one digit: width 5 allows at most 3 decimals ("1.234").
      if (f.decimals < 0 || f.decimals > 15 || (f.decimals > 0 && f.decimals > f.length - 2)) {
        field.at = static_cast<uint64_t>(f.decimals);
        return bad_header(Fault::kFieldDecimals, where + ": bad number of decimals", field);
      }
      break;
    case 'D':
      if (f.length != 8) return bad_width(": date width must be 8");
      break;
    case 'L':
      if (f.length != 1) return bad_width(": logical width must be 1");
      break;
    case 'M':
      if (f.length != 10) return bad_width(": memo width must be 10");
      break;
    default:
      // An unknown type is kUnsupported rather than corruption, and parse_dbf_header passes it on
      // without adding its own prefix.
      return fault_status(core::Status::Code::kUnsupported, Fault::kFieldType,
                          where + ": field type '" + std::string(1, f.type) + "' is not supported", field);
  }
  return core::Status::ok();
}

}  // namespace

uint8_t code_page_mark(core::CodePage cp) {
  switch (cp) {
    // Each code page maps to its mark and code_page_of_mark maps it back; kNone gives 0, which
    // reads back as nullopt.
    case core::CodePage::kCp852: return 0x64;
    case core::CodePage::kWin1250: return 0xC8;
    case core::CodePage::kMazovia: return 0x69;
    case core::CodePage::kNone: return 0x00;
  }
  // Reached only for a value outside the listed enumerators.
  return 0x00;
}

std::optional<core::CodePage> code_page_of_mark(uint8_t mark) {
  switch (mark) {
    case 0x64: return core::CodePage::kCp852;
    case 0xC8: return core::CodePage::kWin1250;
    case 0x69: return core::CodePage::kMazovia;
    default: return std::nullopt;
  }
}

bool DbfHeader::has_memo() const {
  for (const auto& f : fields) {
    if (f.type == 'M') return true;
  }
  return false;
}

core::Status count_past_end(uint32_t count, uint64_t header_length, uint64_t record_length, uint64_t file_size) {
  core::Cause cause = cause_at(count);
  // The bound is the number of whole records the file holds: a 1000-byte file with a 100-byte
  // header and 50-byte records holds (1000 - 100) / 50 = 18.
  cause.bound = file_size > header_length && record_length > 0 ? (file_size - header_length) / record_length : 0;
  return fault_status(core::Status::Code::kCorruption, Fault::kCountPastEnd,
                      "record count " + std::to_string(count) + " reaches beyond the end of the file", std::move(cause));
}

core::Result<DbfHeader> parse_dbf_header(std::string_view bytes, uint64_t file_size) {
  // The fixed part of the header is 32 bytes, and nothing in it can be read with fewer.
  if (bytes.size() < 32 || file_size < 32) {
    return bad_header(Fault::kHeaderCut, "table header is truncated (under 32 bytes)");
  }
  DbfHeader h;
  h.version = static_cast<uint8_t>(bytes[0]);
  switch (h.version) {
    case 0x03: case 0x83: case 0xF5: case 0x8B: case 0x30: case 0x31: break;
    default:
      return bad_header(Fault::kNotATable, "not a DBF table (version byte " + std::to_string(h.version) + ")",
                        cause_at(h.version));
  }
  int yy = static_cast<unsigned char>(bytes[1]);
  // A year byte of 80 or more (above 99 included) counts from 1900, a lower one from 2000: 124
  // reads as 2024, 95 as 1995 and 5 as 2005. build_dbf_header writes year - 1900, so 2024 goes out
  // as 124 and reads back the same.
  h.last_update = core::Date::from_ymd(yy >= 100 || yy >= 80 ? 1900 + yy : 2000 + yy,
                                       static_cast<unsigned char>(bytes[2]),
                                       static_cast<unsigned char>(bytes[3]));
  h.record_count = core::get_le32(bytes.data() + 4);
  h.header_length = core::get_le16(bytes.data() + 8);
  h.record_length = core::get_le16(bytes.data() + 10);
  h.flags = static_cast<uint8_t>(bytes[28]);
  h.code_page_mark = static_cast<uint8_t>(bytes[29]);
  if (h.header_length < 33) {
    return bad_header(Fault::kHeaderTooShort, "header length below 33 bytes", cause_at(h.header_length));
  }
  // The descriptors are read from `bytes`, so all header_length bytes must be present there as
  // well as in the file.
  if (h.header_length > file_size || h.header_length > bytes.size()) {
    return bad_header(Fault::kHeaderCut, "table header is truncated");
  }
  if (h.record_length < 2) {
    return bad_header(Fault::kRecordTooShort, "record length below 2 bytes", cause_at(h.record_length));
  }
  // Computed in 64 bits so that a count near 2^32 times the record length cannot wrap and pass the
  // check.
  uint64_t needed = static_cast<uint64_t>(h.header_length) +
                    static_cast<uint64_t>(h.record_count) * h.record_length;
  if (needed > file_size) return count_past_end(h.record_count, h.header_length, h.record_length, file_size);
  // Offsets start at 1 because the first byte of each record is the deletion flag.
  uint32_t offset = 1;
  size_t pos = 32;
  for (;;) {
    // Reaching the header's end without a terminator means the descriptors run into the records.
    if (pos >= h.header_length) {
      return bad_header(Fault::kFieldsUnended, "field descriptors are not terminated by 0x0D");
    }
    // Some old writers end the descriptors with another byte (0x0A); the
    // header length is what counts.
    if (bytes[pos] == 0x0D || pos + 1 == h.header_length) break;
    if (pos + 32 > h.header_length) {
      return bad_header(Fault::kFieldPastHeader, "field descriptor crosses the header's end");
    }
    std::string_view d = bytes.substr(pos, 32);
    FieldDef f;
    size_t n = 0;
    while (n < 11 && d[n] != '\0') ++n;
    f.name.assign(d.data(), n);
    f.name = core::ascii_upper(f.name);
    f.type = core::ascii_upper(d[11]);
    if (f.type == 'F') f.type = 'N';
    f.length = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    if (f.type == 'C') {
      // A character field keeps its width's high byte in the decimals byte: a length byte of 44
      // and a decimals byte of 1 give 44 + 256 = 300.
      f.length += f.decimals * 256;
      f.decimals = 0;
    }
    if (auto st = check_field(f, h.fields.size()); !st.is_ok()) {
      return st.code() == core::Status::Code::kUnsupported ? st
                                                           : st.with_message("bad field descriptor: " + st.message());
    }
    // Names are already upper case here, so this lookup finds any earlier field with the same
    // name.
    if (find_field(h, f.name) >= 0) {
      core::Cause twice;
      twice.name = f.name;
      return bad_header(Fault::kFieldTwice, "field " + f.name + " appears twice", std::move(twice));
    }
    h.offsets.push_back(offset);
    offset += static_cast<uint32_t>(f.length);
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (h.fields.empty()) return bad_header(Fault::kNoFields, "table has no fields");
  // The flag byte and the field widths must add up to the stored record length; the cause gives
  // the stored length and that sum as its bound.
  if (offset != h.record_length) {
    core::Cause lengths = cause_at(h.record_length);
    lengths.bound = offset;
    return bad_header(Fault::kRecordLength,
                      "record length " + std::to_string(h.record_length) + " does not match the fields (" +
                          std::to_string(offset) + ")",
                      std::move(lengths));
  }
  return h;
}

core::Status layout_dbf_header(DbfHeader& h) {
  if (h.fields.empty()) return core::Status::invalid("a table needs at least one field");
  if (h.fields.size() > 254) return core::Status::invalid("too many fields");
  h.offsets.clear();
  uint32_t offset = 1;
  for (size_t i = 0; i < h.fields.size(); ++i) {
    FieldDef& f = h.fields[i];
    f.name = core::ascii_upper(f.name);
    f.type = core::ascii_upper(f.type);
    // Dates, logicals and memos get their fixed widths, and every type but N has its decimals set
    // to zero, so the caller's values for these do not matter.
    if (f.type != 'N') f.decimals = (f.type == 'C' ? 0 : f.decimals);
    if (f.type == 'D') f.length = 8;
    if (f.type == 'L') f.length = 1;
    if (f.type == 'M') f.length = 10;
    if (f.type != 'N') f.decimals = 0;
    // A check failure becomes Status::invalid, since here it is a bad request and not a damaged
    // file.
    if (auto st = check_field(f, i); !st.is_ok()) return core::Status::invalid(st.message());
    for (size_t j = 0; j < i; ++j) {
      if (h.fields[j].name == f.name) return core::Status::invalid("field " + f.name + " twice");
    }
    h.offsets.push_back(offset);
    offset += static_cast<uint32_t>(f.length);
  }
  // record_length is stored in 16 bits.
  if (offset > 65535) return core::Status::invalid("record longer than 65535 bytes");
  h.record_length = static_cast<uint16_t>(offset);
  // 32 fixed bytes, 32 per descriptor and the 0x0D terminator: three fields give 129.
  h.header_length = static_cast<uint16_t>(32 + 32 * h.fields.size() + 1);
  return core::Status::ok();
}

core::Result<std::string> build_dbf_header(const DbfHeader& h) {
  std::string b(h.header_length, '\0');
  // The same sum as layout_dbf_header; a longer header_length leaves zero bytes after the
  // terminator.
  if (h.header_length < 32 + 32 * h.fields.size() + 1) {
    return core::Status::invalid("header length too small for the fields");
  }
  b[0] = static_cast<char>(h.version);
  // An empty date leaves bytes 1..3 at zero.
  if (!h.last_update.is_empty()) {
    b[1] = static_cast<char>(h.last_update.year() - 1900);
    b[2] = static_cast<char>(h.last_update.month());
    b[3] = static_cast<char>(h.last_update.day());
  }
  core::put_le32(b.data() + 4, h.record_count);
  core::put_le16(b.data() + 8, h.header_length);
  core::put_le16(b.data() + 10, h.record_length);
  b[28] = static_cast<char>(h.flags);
  b[29] = static_cast<char>(h.code_page_mark);
  size_t pos = 32;
  for (size_t i = 0; i < h.fields.size(); ++i) {
    const FieldDef& f = h.fields[i];
    // Names are cut to 10 bytes; the remaining name bytes stay zero, which is the NUL padding.
    std::memcpy(&b[pos], f.name.data(), std::min<size_t>(f.name.size(), 10));
    b[pos + 11] = f.type;
    // A structure whose offsets were never filled gets zero offsets.
    core::put_le32(b.data() + pos + 12, i < h.offsets.size() ? h.offsets[i] : 0);
    // Character widths are split over the length and decimals bytes, undoing what parse_dbf_header
    // joins.
    if (f.type == 'C') {
      b[pos + 16] = static_cast<char>(f.length & 0xFF);
      b[pos + 17] = static_cast<char>((f.length >> 8) & 0xFF);
    } else {
      b[pos + 16] = static_cast<char>(f.length);
      b[pos + 17] = static_cast<char>(f.decimals);
    }
    pos += 32;
  }
  b[pos] = 0x0D;
  return b;
}

std::string blank_record(const DbfHeader& header) {
  return std::string(header.record_length, ' ');
}

int find_field(const DbfHeader& header, std::string_view name) {
  for (size_t i = 0; i < header.fields.size(); ++i) {
    // Linear, case-insensitive; the first match wins.
    if (core::ascii_iequal(header.fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// The usual shape of a numeric field: leading blanks, an optional minus,
// at most 18 digits with the field's decimals after a point. Anything else
// (nullopt) is left to Decimal::parse.
std::optional<core::Decimal> plain_number(std::string_view text, int decimals) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // An all-blank field reads as zero with the field's decimals.
  if (i == text.size()) return core::Decimal::from_units(0, decimals);
  const bool negative = text[i] == '-';
  if (negative) ++i;
  // At most 19 characters: 19 digits still fit in 64 bits unsigned.
  if (text.size() - i > 19) return std::nullopt;
  uint64_t units = 0;
  size_t point = std::string_view::npos;
  for (size_t j = i; j < text.size(); ++j) {
    // The unsigned subtraction wraps for bytes below '0', so one comparison tests for a digit.
    const unsigned d = static_cast<unsigned char>(text[j]) - unsigned{'0'};
    if (d < 10) {
      units = units * 10 + d;
    } else if (text[j] == '.' && point == std::string_view::npos) {
      point = j;
    } else {
      return std::nullopt;
    }
  }
  // Example "  -12.50" with 2 decimals: blanks and sign are skipped, units = 1250, digits = 4,
  // scale = 2, giving -12.50. A lone "-" has no digits and goes to Decimal::parse.
  const size_t digits = text.size() - i - (point == std::string_view::npos ? 0 : 1);
  const size_t scale = point == std::string_view::npos ? 0 : text.size() - point - 1;
  // A number of decimals other than the field's is left to Decimal::parse and rescale.
  if (digits == 0 || digits > 18 || scale != static_cast<size_t>(decimals)) return std::nullopt;
  const auto value = static_cast<int64_t>(units);  // below 10^18
  return core::Decimal::from_units(negative ? -value : value, decimals);
}

}  // namespace

Value decode_field(const FieldDef& field, std::string_view text) {
  switch (field.type) {
    case 'C':
    case 'M':
      return Value(std::string(text));
    case 'N': {
      if (auto d = plain_number(text, field.decimals)) return Value(*d);
      auto d = core::Decimal::parse(text);
      // Text that Decimal::parse cannot read becomes zero rather than an error.
      return Value(d ? d->rescale(field.decimals) : core::Decimal::from_units(0, field.decimals));
    }
    case 'D':
      return Value(core::Date::from_dtos(text));
    case 'L':
      // Only T t Y y read as true; blanks and any other byte read as false.
      return Value(!text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' ||
                                     text[0] == 'y'));
  }
  // A type outside C N D L M, which check_field would have refused, gives a nil Value.
  return Value();
}

void encode_char_field(const FieldDef& field, std::string_view text, char* out) {
  const auto width = static_cast<size_t>(field.length);
  // Longer text is cut at the width and shorter text is padded with blanks, so exactly width bytes
  // are written.
  const size_t n = std::min(text.size(), width);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, ' ', width - n);
}

core::Status encode_field(const FieldDef& field, const Value& value, char* out) {
  switch (field.type) {
    case 'C':
    case 'M': {
      if (value.type() != ValueType::kChar) {
        return core::Status::invalid("field " + field.name + " takes text");
      }
      encode_char_field(field, value.as_char(), out);
      return core::Status::ok();
    }
    case 'N': {
      if (value.type() != ValueType::kNumeric) {
        return core::Status::invalid("field " + field.name + " takes a number");
      }
      // write_field reports a number that does not fit the width and decimals; the cause then
      // carries the field name and the number's text.
      if (!value.as_numeric().write_field(out, field.length, field.decimals)) {
        core::Cause wide;
        wide.name = field.name;
        wide.value = value.as_numeric().to_string();
        return fault_status(core::Status::Code::kInvalid, Fault::kValueTooWide,
                            "value " + wide.value + " does not fit field " + field.name, std::move(wide));
      }
      return core::Status::ok();
    }
    case 'D': {
      if (value.type() != ValueType::kDate) {
        return core::Status::invalid("field " + field.name + " takes a date");
      }
      value.as_date().write_dtos(out);  // a date field is 8 wide
      return core::Status::ok();
    }
    case 'L': {
      if (value.type() != ValueType::kLogical) {
        return core::Status::invalid("field " + field.name + " takes a logical value");
      }
      out[0] = value.as_logical() ? 'T' : 'F';
      return core::Status::ok();
    }
  }
  // Reached for a type outside the switch; nothing is written then.
  return core::Status::invalid("field " + field.name + " has an unknown type");
}

}  // namespace xbase
