// Reading compound indexes written by Harbour's DBFCDX (code page PL852)
// and by the Perl XBase library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

// Reads two reference compound indexes, one written by Harbour's DBFCDX in code page 852 and one
// by the Perl XBase library, and checks what the reader makes of them. The fixture opens the
// Harbour file again before each of its tests. The tests check the listed tag headers, then scan
// every tag in both directions and compare its order with the tag's own comparison. They also
// seek, count ranges and decode keys. The Perl file gets a shorter version of the same checks.
const std::string kHarbour = std::string(ZZ_SHARED_DIR) + "/reference/xbase-fixtures/harbour-dbfcdx/rej.cdx";
const std::string kRooms = std::string(ZZ_SHARED_DIR) + "/reference/xbase-fixtures/dbd-xbase/rooms.cdx";

// Collects a tag's entries, stepping from first() with next() or from last() with prev() until the
// cursor runs off that end. Callers compare the two directions against each other.
std::vector<KeyEntry> scan(CdxTag* tag, bool forward) {
  std::vector<KeyEntry> out;
  auto c = tag->cursor();
  EXPECT_TRUE(forward ? c->first().is_ok() : c->last().is_ok());
  while (c->valid()) {
    out.push_back(c->entry());
    EXPECT_TRUE(forward ? c->next().is_ok() : c->prev().is_ok());
  }
  return out;
}

class HarbourFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto f = CdxFile::open(kHarbour, core::CodePage::kCp852, true);
    ASSERT_TRUE(f.is_ok()) << f.status().to_string();
    file = std::move(f.value());
  }
  // Turns a UTF-8 literal into code page 852 bytes, so expected names compare with the stored keys
  // byte for byte.
  std::string cp852(const char* utf8) { return core::from_utf8(utf8, core::CodePage::kCp852); }
  std::unique_ptr<CdxFile> file;
};

TEST_F(HarbourFixture, TagsHeadersAndGuessedTypes) {
  struct Want {
    const char* name;
    const char* key;
    const char* cond;
    bool descending;
    KeyType type;
    int length;
  };
  // Listed in the order tags() returns them, since the loop below matches tags to this table by
  // position.
  const Want want[] = {
      {"DATA", "DATA", "", false, KeyType::kDate, 8},
      {"DATANR", "DToS( DATA ) + Str( NR, 6 )", "", false, KeyType::kChar, 14},
      {"KWOTA", "KWOTA", "", false, KeyType::kNumeric, 8},
      {"NAZWA", "Upper( NAZWA )", "", false, KeyType::kChar, 20},
      {"NAZWAR", "NAZWA", "", false, KeyType::kChar, 20},
      {"NRDESC", "NR", "", true, KeyType::kNumeric, 8},
      {"PARZ", "NR", "OK", false, KeyType::kNumeric, 8},
  };
  auto listed = file->tags();
  ASSERT_TRUE(listed.is_ok());
  std::vector<TagInfo> tags = listed.value();
  ASSERT_EQ(tags.size(), std::size(want));
  for (size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(tags[i].name, want[i].name);
    EXPECT_EQ(tags[i].key_expr, want[i].key);
    EXPECT_EQ(tags[i].for_expr, want[i].cond);
    EXPECT_EQ(tags[i].descending, want[i].descending);
    EXPECT_EQ(tags[i].type, want[i].type);
    EXPECT_EQ(tags[i].key_length, want[i].length);
    EXPECT_FALSE(tags[i].unique);
  }
  // Looking up a tag ignores case: both spellings give the same pointer, and an unknown name gives
  // null.
  EXPECT_EQ(file->tag("nazwa"), file->tag("NAZWA"));
  EXPECT_EQ(file->tag("NOSUCH"), nullptr);
}

// Every tag scans in the stored order both ways, and the tag's comparison
// (Polish collation for characters) agrees with the order Harbour wrote.
TEST_F(HarbourFixture, ScansAgreeWithComparison) {
  auto listed = file->tags();
  ASSERT_TRUE(listed.is_ok());
  for (const TagInfo& info : listed.value()) {
    SCOPED_TRACE(info.name);
    CdxTag* tag = file->tag(info.name);
    std::vector<KeyEntry> fwd = scan(tag, true), back = scan(tag, false);
    // PARZ is the only tag with a FOR condition (OK), and it holds 1500 of the 3000 entries the
    // other tags hold.
    EXPECT_EQ(fwd.size(), info.name == "PARZ" ? 1500u : 3000u);
    ASSERT_EQ(fwd.size(), back.size());
    for (size_t i = 0; i < fwd.size(); ++i) {
      // The backward scan must be the forward scan reversed, record for record.
      ASSERT_EQ(fwd[i].recno, back[back.size() - 1 - i].recno);
      if (i == 0) continue;
      int c = tag->compare(fwd[i - 1].key, fwd[i].key);
      // Flipping the sign makes a descending tag read as ascending. For equal keys, the != with
      // descending expects ascending record numbers in an ascending tag and descending ones in a
      // descending tag.
      if (info.descending) c = -c;
      ASSERT_TRUE(c < 0 || (c == 0 && (fwd[i - 1].recno < fwd[i].recno) != info.descending))
          << i << ": " << fwd[i - 1].recno << " before " << fwd[i].recno;
    }
    // The count with empty bounds must equal the scan length, so empty bounds mean the whole tag.
    auto count = tag->count("", "");
    ASSERT_TRUE(count.is_ok());
    EXPECT_EQ(count.value(), fwd.size());
  }
}

TEST_F(HarbourFixture, PolishOrderOfNames) {
  std::vector<std::string> names;
  for (const KeyEntry& e : scan(file->tag("NAZWA"), true)) {
    // Keys are names padded with spaces. The text before the first space is the name, and a run of
    // the same name collapses to one item.
    std::string name = e.key.substr(0, e.key.find(' '));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  std::vector<std::string> want;
  for (const char* s : {"ADAM", "ALA", "BĄK", "ĆMA", "ĘTA", "ŁÓDŹ", "ÓSEMKA", "ŚNIEG", "ZENON", "ŻÓŁW"}) {
    want.push_back(cp852(s));
  }
  EXPECT_EQ(names, want);
}

TEST_F(HarbourFixture, Seeks) {
  CdxTag* nazwa = file->tag("NAZWA");
  auto c = nazwa->cursor();
  std::string lodz = cp852("ŁÓDŹ");
  ASSERT_TRUE(c->seek(lodz).is_ok());
  ASSERT_TRUE(c->valid());
  EXPECT_EQ(c->entry().key.substr(0, lodz.size()), lodz);
  uint32_t first_lodz = c->entry().recno;
  ASSERT_TRUE(c->prev().is_ok());
  EXPECT_EQ(c->entry().key.substr(0, 3), cp852("ĘTA"));
  // seek_last stops on the last of the 300 ŁÓDŹ entries, so its record differs from the first
  // one's.
  ASSERT_TRUE(c->seek_last(lodz).is_ok());
  ASSERT_TRUE(c->valid());
  EXPECT_NE(c->entry().recno, first_lodz);
  ASSERT_TRUE(c->next().is_ok());
  EXPECT_EQ(c->entry().key.substr(0, 6), cp852("ÓSEMKA"));
  auto n = nazwa->count(lodz, lodz);
  ASSERT_TRUE(n.is_ok());
  EXPECT_EQ(n.value(), 300u);
  // A name between two others lands on the next one; past the end, nothing.
  ASSERT_TRUE(c->seek(cp852("ŁZ")).is_ok());
  EXPECT_EQ(c->entry().key.substr(0, 6), cp852("ÓSEMKA"));
  ASSERT_TRUE(c->seek(cp852("ŻÓŁX")).is_ok());
  EXPECT_FALSE(c->valid());
  ASSERT_TRUE(c->seek_last("BRAK").is_ok());
  EXPECT_FALSE(c->valid());

  // Numbers: NR is the record number; NRDESC runs from 3000 down.
  CdxTag* desc = file->tag("NRDESC");
  auto d = desc->cursor();
  ASSERT_TRUE(d->first().is_ok());
  EXPECT_EQ(d->entry().recno, 3000u);
  ASSERT_TRUE(d->seek(keys::encode_number(1500)).is_ok());
  EXPECT_EQ(d->entry().recno, 1500u);
  // In the descending tag, the first key at or after 1500.5 is 1500, so the seek lands on record
  // 1500 and next() moves down to 1499.
  ASSERT_TRUE(d->seek(keys::encode_number(1500.5)).is_ok());
  EXPECT_EQ(d->entry().recno, 1500u);
  ASSERT_TRUE(d->next().is_ok());
  EXPECT_EQ(d->entry().recno, 1499u);
  // Every NR is above 0.5, so in descending order 0.5 lies past the last entry.
  ASSERT_TRUE(d->seek(keys::encode_number(0.5)).is_ok());
  EXPECT_FALSE(d->valid());
  ASSERT_TRUE(d->seek_exact(keys::encode_number(7), 7).is_ok());
  EXPECT_TRUE(d->valid());
  // seek_exact needs both the key and the record number to match: key 7 belongs to record 7, not
  // record 8.
  ASSERT_TRUE(d->seek_exact(keys::encode_number(7), 8).is_ok());
  EXPECT_FALSE(d->valid());

  CdxTag* parz = file->tag("PARZ");
  auto p = parz->count(keys::encode_number(10), keys::encode_number(20));
  ASSERT_TRUE(p.is_ok());
  EXPECT_EQ(p.value(), 6u);
  auto pc = parz->cursor();
  // Seeking 11 lands on record 12, the next key in the tag.
  ASSERT_TRUE(pc->seek(keys::encode_number(11)).is_ok());
  EXPECT_EQ(pc->entry().recno, 12u);

  CdxTag* datanr = file->tag("DATANR");
  auto dn = datanr->cursor();
  // A date prefix shorter than the 14-byte key finds the first entry that starts with it.
  ASSERT_TRUE(dn->seek("20220101").is_ok());
  EXPECT_EQ(dn->entry().recno, 400u);
  ASSERT_TRUE(dn->last().is_ok());
  EXPECT_EQ(dn->entry().key, "20230204  2799");

  // Dates are Julian day numbers; the first date is 2022-01-01.
  auto dt = file->tag("DATA")->cursor();
  ASSERT_TRUE(dt->first().is_ok());
  EXPECT_EQ(keys::decode_number(dt->entry().key), 2459581.0);

  // Negative amounts come first.
  auto kw = file->tag("KWOTA")->cursor();
  ASSERT_TRUE(kw->first().is_ok());
  EXPECT_EQ(keys::decode_number(kw->entry().key), -300.25);
}

TEST(CdxRooms, ReadsPerlXBaseFile) {
  auto f = CdxFile::open(kRooms, core::CodePage::kNone, true);
  ASSERT_TRUE(f.is_ok()) << f.status().to_string();
  std::vector<std::string> names;
  auto listed = f.value()->tags();
  ASSERT_TRUE(listed.is_ok());
  for (const TagInfo& t : listed.value()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"AUDIO", "FACILITY", "FILM", "MAIN", "ROOMNAME"}));
  CdxTag* tag = f.value()->tag("ROOMNAME");
  std::vector<KeyEntry> all = scan(tag, true);
  ASSERT_EQ(all.size(), 42u);
  EXPECT_EQ(all[0].recno, 42u);  // blank name first
  EXPECT_EQ(all[1].key, " None     ");
  // The FOR expression comes back exactly as stored, including its lowercase field name.
  EXPECT_EQ(f.value()->tag("AUDIO")->info().for_expr, "TRIM(UPPER(facility))==\"AUDIO\"");
  EXPECT_EQ(scan(f.value()->tag("AUDIO"), true).size(), 13u);
  auto c = tag->cursor();
  // "Mix" is shorter than the 10-byte key, and the seek finds the first key that starts with it.
  ASSERT_TRUE(c->seek("Mix").is_ok());
  EXPECT_EQ(c->entry().key, "Mix A     ");
}

}  // namespace
}  // namespace xbase
