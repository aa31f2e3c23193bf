#include "generator/key_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <string>

#include "core/byte_order.h"
#include "generator/exchange_tables.h"
#include "generator/stop_signal.h"
#include "generator/tools.h"
#include "xbase/commit/dbf_io.h"

namespace generator {

namespace {

constexpr size_t kBlock = 1 << 20;

// Plain stored numbers ("  -12.50", "   7"): blanks, an optional minus,
// digits, an optional point with at most `decimals` digits. Anything else
// answers false and is left to the table layer's own reading.
bool plain_units(std::string_view text, int decimals, int64_t& units) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point, -1 before it
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 18) return false;
      value = value * 10 + (c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) {
    // A blank field reads as 0; a lone sign or point is left to the table
    // layer.
    units = 0;
    return !negative && fraction < 0;
  }
  if (fraction > decimals) return false;
  for (int f = fraction < 0 ? 0 : fraction; f < decimals; ++f) {
    if (value > INT64_MAX / 10) return false;
    value *= 10;
  }
  units = negative ? -value : value;
  return true;
}

}  // namespace

core::Decimal decode_number(const xbase::FieldDef& field, std::string_view text,
                            std::string_view table) {
  int64_t units = 0;
  if (field.decimals <= core::Decimal::kMaxScale && plain_units(text, field.decimals, units)) {
    return core::Decimal::from_units(units, field.decimals);
  }
  // What another writer may store besides: a plus sign, more decimals than
  // the field has. Text that is no number ("*****" of a value too wide for
  // its field, an exponent) would be read as 0: it ends the run instead.
  const std::optional<core::Decimal> d = core::Decimal::parse(text);
  if (!d) {
    throw TableError("Pole " + field.name + " w bazie " + std::string(table) +
                         Win1250(" nie jest liczbą: "),
                     TrimText(text));
  }
  return d->rescale(field.decimals);
}

KeyScan::~KeyScan() {
  if (fd_ >= 0) ::close(fd_);
}

bool KeyScan::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  std::string head;
  if (!xbase::read_exact(fd_, 0, 32, head).is_ok()) return false;
  const size_t header_length = core::get_le16(head.data() + 8);
  if (!xbase::read_exact(fd_, 0, header_length, head).is_ok()) return false;
  auto header = xbase::parse_dbf_header(head, uint64_t(st.st_size));
  if (!header) return false;
  header_ = std::move(header.value());
  return header_.record_length > 0;
}

bool KeyScan::set_key(const std::string& name) {
  has_key_ = false;
  const int index = xbase::find_field(header_, name);
  if (index < 0) return false;
  key_ = header_.fields[size_t(index)];
  key_offset_ = header_.offsets[size_t(index)];
  has_key_ = true;
  return key_.type == 'N' || key_.type == 'F';
}

int64_t KeyScan::key_of(std::string_view record) const {
  if (!has_key_) return 0;
  // Units of the field's decimals: the order of the numbers, fractions
  // included.
  const __int128 units =
      decode_number(key_, record.substr(key_offset_, size_t(key_.length))).units();
  return units > INT64_MAX ? INT64_MAX : units < INT64_MIN ? INT64_MIN : int64_t(units);
}

bool KeyScan::read_records(uint32_t first, size_t count, std::string& out) {
  if (first == 0 || first > header_.record_count ||
      count > size_t(header_.record_count - first + 1)) {
    return false;
  }
  const size_t record = header_.record_length;
  return xbase::read_exact(fd_, header_.header_length + uint64_t(first - 1) * record, count * record, out).is_ok();
}

uint32_t KeyScan::scan(uint32_t from,
                       const std::function<bool(uint32_t, int64_t, std::string_view)>& fn) {
  if (from == 0) from = 1;
  const size_t record = header_.record_length;
  const size_t per_block = std::max<size_t>(1, kBlock / record);
  std::string block;
  uint32_t recno = from;
  while (recno <= header_.record_count) {
    const size_t count = std::min<size_t>(per_block, header_.record_count - recno + 1);
    StopIfSignalled();
    if (!read_records(recno, count, block)) return 0;
    for (size_t i = 0; i < count; ++i, ++recno) {
      const std::string_view rec(block.data() + i * record, record);
      if (rec[0] == xbase::kDbfDeletedFlag) continue;
      if (!fn(recno, key_of(rec), rec)) return recno + 1;
    }
  }
  return recno;
}

}  // namespace generator
