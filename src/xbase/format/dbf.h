// DBF table files in the dBASE III / FoxPro 2.x layout.
//
// File layout (all integers little-endian):
//   0      version: 0x03 plain, 0xF5 with an FPT memo file (0x83 dBASE III
//          with a DBT memo file is read too)
//   1..3   date of the last update: year - 1900, month, day
//   4..7   record count
//   8..9   header length (bytes before record 1)
//   10..11 record length (deletion flag byte + the fields)
//   28     table flags: bit 0x01 = a structural compound index exists
//   29     code page mark: 0x64 CP852, 0xC8 Windows-1250, 0x69 Mazovia,
//          0x00 none (the configured standard applies)
//   32..   field descriptors of 32 bytes: name (11 bytes, NUL padded),
//          type (C N F D L M), 4 unused bytes, length, decimals, 14 unused
//          bytes; a character field wider than 255 keeps the high byte of
//          its length in the decimals byte
//   then   0x0D, the rest of the header (0x00), the records, and one 0x1A.
// A record is one flag byte (' ' live, '*' deleted) and the field texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"
#include "core/status.h"
#include "xbase/format/value.h"

namespace xbase {

// One field of a table structure: name (at most 10 bytes, stored upper
// case), type 'C' 'N' 'D' 'L' or 'M', width and decimals. 'F' reads as 'N'.
struct FieldDef {
  std::string name;
  char type = 'C';
  int length = 0;
  int decimals = 0;

  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

inline constexpr uint8_t kDbfVersionPlain = 0x03;
inline constexpr uint8_t kDbfVersionFptMemo = 0xF5;
inline constexpr uint8_t kDbfVersionDbtMemo = 0x83;
inline constexpr uint8_t kDbfFlagStructuralCdx = 0x01;
inline constexpr char kDbfLiveFlag = ' ';
inline constexpr char kDbfDeletedFlag = '*';
inline constexpr char kDbfEofByte = 0x1A;
// Widest character field the layout holds (length bytes 16 + 17).
inline constexpr int kMaxCharLength = 65535;

// The code page mark byte of a code page (0 for kNone) and the code page
// of a mark (nullopt for 0 and unknown marks).
uint8_t code_page_mark(core::CodePage cp);
std::optional<core::CodePage> code_page_of_mark(uint8_t mark);

struct DbfHeader {
  uint8_t version = kDbfVersionPlain;
  core::Date last_update;
  uint32_t record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint8_t flags = 0;
  uint8_t code_page_mark = 0;
  std::vector<FieldDef> fields;
  std::vector<uint32_t> offsets;  // of each field within a record (flag = 0)

  bool has_memo() const;
  bool has_structural_cdx() const { return (flags & kDbfFlagStructuralCdx) != 0; }
};

// Parses and checks a header. `bytes` holds at least the first
// header_length bytes of the file (more is fine); `file_size` is the size
// of the whole file: a record count reaching beyond it is corruption.
core::Result<DbfHeader> parse_dbf_header(std::string_view bytes, uint64_t file_size);
// The failure of a header that counts `count` records of `record_length`
// bytes after its `header_length` in a file of `file_size` bytes that does
// not hold them all (Fault::kCountPastEnd, with the whole records it holds).
core::Status count_past_end(uint32_t count, uint64_t header_length, uint64_t record_length, uint64_t file_size);
// The header bytes of a structure (header_length bytes, 0x0D included).
core::Result<std::string> build_dbf_header(const DbfHeader& header);
// Checks a structure for creation (names, types, widths) and fills
// header_length, record_length and offsets.
core::Status layout_dbf_header(DbfHeader& header);

// A record of blanks (flag ' ', every field blank: its reading is the
// blank value of its type).
std::string blank_record(const DbfHeader& header);

// Case-insensitive position of a field, -1 when absent.
int find_field(const DbfHeader& header, std::string_view name);

// A field's stored text to a value: C trimmed of nothing (full width), N as
// Decimal with the field's decimals (blank = 0; unreadable text = 0), D as
// Date (blank = empty), L as true for T t Y y. Memo fields are not decoded
// here (their text is a block number).
Value decode_field(const FieldDef& field, std::string_view text);
// A value to a field's stored text, written into out[0, field.length) (the
// field's place in a record). Character values are padded or cut; numbers
// rounded half away from zero to the field's decimals (a number that does
// not fit is refused); a value of the wrong type is refused. A refused
// value writes nothing.
core::Status encode_field(const FieldDef& field, const Value& value, char* out);
// The character case of encode_field, for a text that is no Value.
void encode_char_field(const FieldDef& field, std::string_view text, char* out);

}  // namespace xbase
