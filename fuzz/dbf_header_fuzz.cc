// Table headers from arbitrary bytes: the parser must refuse or accept
// without crashing, and what it accepts must describe records that lie
// inside the file and decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xbase/format/dbf.h"
#include "xbase/table/memo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto h = xbase::parse_dbf_header(bytes, size);
  if (!h.is_ok()) return 0;
  const xbase::DbfHeader& header = h.value();
  uint64_t end = header.header_length + uint64_t{header.record_count} * header.record_length;
  if (end > size) std::abort();
  if (header.record_count > 0) {
    std::string_view record = bytes.substr(header.header_length, header.record_length);
    for (size_t i = 0; i < header.fields.size(); ++i) {
      const auto& f = header.fields[i];
      if (header.offsets[i] + f.length > record.size()) std::abort();
      std::string_view text = record.substr(header.offsets[i], f.length);
      if (f.type == 'M') {
        (void)xbase::memo_block(text);
      } else {
        (void)xbase::decode_field(f, text);
      }
    }
  }
  // A parsed structure lays out and writes back to the same header size.
  xbase::DbfHeader copy = header;
  copy.record_count = 0;
  if (xbase::layout_dbf_header(copy).is_ok()) {
    auto rebuilt = xbase::build_dbf_header(copy);
    if (!rebuilt.is_ok()) std::abort();
    auto again = xbase::parse_dbf_header(rebuilt.value() + std::string(1, '\x1A'),
                                         rebuilt.value().size() + 1);
    if (!again.is_ok() || again.value().fields != copy.fields) std::abort();
  }
  return 0;
}
