// The checksums of journal and log records, by version: the values are
// part of the files' format (a file left by one build is read by the
// next), so each is pinned here.
#include "xbase/commit/journal_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace xbase::jcodec {
namespace {

TEST(JournalCodec, EachVersionsChecksumIsSeededWithTheSaltAndKeepsItsValues) {
  struct Case {
    Sum sum;
    uint32_t salt;
    std::string bytes;
    uint32_t want;
  };
  const Case cases[] = {
      {Sum::kFnv1a, 0, "", 0x4B95F515u},
      {Sum::kFnv1a, 0x12345678u, "123456789", 0x3F28C25Cu},
      {Sum::kFnv1a, 0xA1B2C3D4u, "KVJRNL01", 0x0559BE5Du},
      {Sum::kCrc32c, 0, "", 0x48674BC7u},
      {Sum::kCrc32c, 0x12345678u, "123456789", 0x1A515AD1u},
      {Sum::kCrc32c, 0xA1B2C3D4u, "KVJRNL01", 0xA7E7960Au},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checksum(c.sum, c.salt, c.bytes.data(), c.bytes.size()), c.want)
        << (c.sum == Sum::kCrc32c ? "CRC-32C" : "FNV-1a") << " of '" << c.bytes << "'";
  }
}

// A record reads back under its own version and salt only.
TEST(JournalCodec, ARecordReadsBackOnlyWithItsOwnChecksumAndSalt) {
  for (Sum sum : {Sum::kFnv1a, Sum::kCrc32c}) {
    const Sum other = sum == Sum::kCrc32c ? Sum::kFnv1a : Sum::kCrc32c;
    std::string data = "xx" + record(sum, 77, 'B', 3, 0, 4096, std::string(300, 'q'));
    Record r;
    ASSERT_TRUE(read_record(sum, data, 2, 77, &r));
    EXPECT_EQ(r.kind, 'B');
    EXPECT_EQ(r.number, 3u);
    EXPECT_EQ(r.offset, 4096u);
    EXPECT_EQ(data.substr(r.payload_at, r.payload_length), std::string(300, 'q'));
    EXPECT_EQ(r.next, data.size());
    EXPECT_FALSE(read_record(other, data, 2, 77, &r));
    EXPECT_FALSE(read_record(sum, data, 2, 78, &r));
    data[200] ^= 1;
    EXPECT_FALSE(read_record(sum, data, 2, 77, &r));
  }
}

}  // namespace
}  // namespace xbase::jcodec
