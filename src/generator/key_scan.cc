#include "generator/key_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace generator {

namespace {

constexpr size_t kBlock = 1 << 20;

bool read_at(int fd, uint64_t offset, size_t length, std::string& out) {
  out.resize(length);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return done == length;
}

}  // namespace

KeyScan::~KeyScan() {
  if (fd_ >= 0) ::close(fd_);
}

bool KeyScan::open(const std::string& path, const std::string& field) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  std::string head;
  if (!read_at(fd_, 0, 32, head)) return false;
  const size_t header_length =
      size_t(static_cast<unsigned char>(head[8])) | size_t(static_cast<unsigned char>(head[9])) << 8;
  if (!read_at(fd_, 0, header_length, head)) return false;
  auto header = xbase::parse_dbf_header(head, uint64_t(st.st_size));
  if (!header) return false;
  header_ = std::move(header.value());
  const int index = xbase::find_field(header_, field);
  if (index < 0) return false;
  field_ = header_.fields[size_t(index)];
  offset_ = header_.offsets[size_t(index)];
  return field_.type == 'N' && field_.decimals == 0;
}

uint32_t KeyScan::scan(uint32_t from, const std::function<bool(uint32_t, int64_t)>& fn) {
  if (from == 0) from = 1;
  const size_t record = header_.record_length;
  const size_t per_block = std::max<size_t>(1, kBlock / record);
  std::string block;
  uint32_t recno = from;
  while (recno <= header_.record_count) {
    const size_t count = std::min<size_t>(per_block, header_.record_count - recno + 1);
    if (!read_at(fd_, header_.header_length + uint64_t(recno - 1) * record, count * record, block)) {
      return 0;
    }
    for (size_t i = 0; i < count; ++i, ++recno) {
      const char* rec = block.data() + i * record;
      if (rec[0] == xbase::kDbfDeletedFlag) continue;
      const xbase::Value v =
          xbase::decode_field(field_, std::string_view(rec + offset_, size_t(field_.length)));
      const int64_t key = v.type() == xbase::ValueType::kNumeric ? v.as_numeric().to_int64() : 0;
      if (!fn(recno, key)) return recno + 1;
    }
  }
  return recno;
}

}  // namespace generator
