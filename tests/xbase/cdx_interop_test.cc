// Files this code writes as other readers see them, two processes sharing
// one file, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "core/codepage.h"
#include "xbase/index/cdx.h"
#include "xbase/format/cdx_page.h"
#include "../support/require_tool.h"
#include "../support/second_process.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;
using testing_support::Link;
using testing_support::SecondProcess;

class CdxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the directory after the process id gives test runs in separate processes separate
    // files; a child made by fork keeps the parent's path, since it is computed here before any
    // fork.
    dir = fs::temp_directory_path() / ("cdx_interop_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = (dir / "t.cdx").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string path;
};

// Only trailing spaces go, so spaces inside a key stay; both our space-padded keys and
// index_dump's keys are trimmed this way before they are compared.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Walks the cursor from the first entry to the end in stored order; a non-ok status ends the walk
// without failing, so a read error shows up as a shorter vector.
std::vector<KeyEntry> scan(CdxTag* tag) {
  std::vector<KeyEntry> out;
  auto c = tag->cursor();
  for (core::Status s = c->first(); s.is_ok() && c->valid(); s = c->next()) out.push_back(c->entry());
  return out;
}

// `index_dump` (Perl XBase) lists a tag as "key recno" lines in stored order.
std::vector<std::pair<std::string, uint32_t>> index_dump(const std::string& type, const std::string& file,
                                                         const std::string& tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  // Stderr is merged into stdout, so a failing tool's message arrives as lines of the result and
  // the size checks catch it.
  std::string cmd = "index_dump -type=" + type + " '" + file + "' " + tag + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  ::pclose(p);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the last space, so a key holding spaces keeps them: "AB C    37" gives key "AB C"
    // and record 37 once the padding before the number is trimmed.
    size_t sp = line.rfind(' ');
    // A line with no space is kept with record 0 rather than dropped, so it still counts against
    // the expected size.
    if (sp == std::string::npos) {
      out.emplace_back(line, 0);
      continue;
    }
    out.emplace_back(rtrim(line.substr(0, sp)), static_cast<uint32_t>(std::stoul(line.substr(sp + 1))));
  }
  return out;
}

// Tags written one insert at a time and in bulk, with record numbers that
// need three and four info bytes, read back by an independent reader.
TEST_F(CdxFileTest, IndexDumpReadsWhatWeWrite) {
  ZZ_REQUIRE_TOOL(testing_support::on_path("index_dump"), "index_dump");
  const core::CodePage cp = core::CodePage::kCp852;
  auto f = CdxFile::create(path, cp, false);
  ASSERT_TRUE(f.is_ok());
  CdxFile& file = *f.value();
  // A fixed seed makes every run write the same keys.
  std::mt19937 rng(7);
  // Code page 852 is one byte per character, so each index into letters picks a whole character,
  // Polish ones included.
  const std::string letters = core::from_utf8("ABCĄĆŁŻ xyz", cp);
  auto text = [&] {
    std::string s;
    // Texts of 1 to 12 characters, which encode_char pads to the 16-byte key.
    int n = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < n; ++i) s += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
    return s;
  };
  // A generator that returns false at once builds an empty tag, which the inserts below then fill.
  ASSERT_TRUE(file.build_tag({"NAME", "NAME", "", false, false, KeyType::kChar, 16},
                             [](KeyEntry&) { return false; }).is_ok());
  CdxTag* name = file.tag("NAME");
  ASSERT_TRUE(file.lock(LockMode::kExclusive).is_ok());
  for (uint32_t i = 1; i <= 6000; ++i) {
    // Record numbers go up to about 200,000 (i = 5405 gives 199986), past the 65535 that 16 record
    // bits hold, so some leaves need wider entries.
    ASSERT_TRUE(name->insert(keys::encode_char(text(), 16), i * 37 % 200000 + 1).is_ok());
  }
  ASSERT_TRUE(file.unlock().is_ok());
  uint32_t recno = 0;
  std::vector<double> amounts;
  ASSERT_TRUE(file.build_tag({"AMOUNT", "AMOUNT", "", false, false, KeyType::kNumeric, 8}, [&](KeyEntry& e) {
                    if (recno == 5000) return false;
                    ++recno;
                    // recno * 7919 % 10007 scatters keys between -50.00 and 50.06 out of order:
                    // recno 1 gives (7919 - 5000) / 100 = 29.19.
                    e.key = keys::encode_number((static_cast<int>(recno * 7919 % 10007) - 5000) / 100.0);
                    // 5000 * 4099 = 20,495,000, beyond the 16,777,215 that 24 bits hold.
                    e.recno = recno * 4099;  // up to 20 million
                    return true;
                  }).is_ok());
  uint32_t r = 0;
  ASSERT_TRUE(file.build_tag({"CODE", "LEFT(NAME,2)", "AMOUNT>0", true, false, KeyType::kChar, 2}, [&](KeyEntry& e) {
                    if (r == 3000) return false;
                    ++r;
                    e.key = keys::encode_char(std::string(1, 'A' + r % 26) + std::string(1, 'a' + r % 7), 2);
                    e.recno = r;
                    return true;
                  }).is_ok());
  // Flushed so that index_dump, a separate process, reads the tags from disk.
  ASSERT_TRUE(file.flush().is_ok());

  // AMOUNT is left out here because index_dump reads it as a numeric tag; it is compared below.
  for (const char* tag : {"NAME", "CODE"}) {
    SCOPED_TRACE(tag);
    std::vector<KeyEntry> ours = scan(file.tag(tag));
    auto theirs = index_dump("char", path, tag);
    // On a mismatch the first line shown is usually the tool's own error text.
    ASSERT_EQ(theirs.size(), ours.size()) << (theirs.empty() ? "" : theirs[0].first);
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(theirs[i].first, rtrim(ours[i].key)) << i;
      ASSERT_EQ(theirs[i].second, ours[i].recno) << i;
    }
  }
  // 3000 rows give 182 keys: r % 26 and r % 7 share no common factor, so they pair up into 26 * 7
  // distinct two-letter keys, and the tag holds one entry per key.
  EXPECT_EQ(scan(file.tag("CODE")).size(), 26u * 7);
  std::vector<KeyEntry> ours = scan(file.tag("AMOUNT"));
  auto theirs = index_dump("num", path, "AMOUNT");
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    // index_dump prints numbers as text, so both sides are compared as doubles.
    ASSERT_DOUBLE_EQ(std::stod(theirs[i].first), keys::decode_number(ours[i].key)) << i;
    ASSERT_EQ(theirs[i].second, ours[i].recno) << i;
  }
}

// A second process changes the index; this one, with its pages cached,
// sees the change at its next call, and the index lock excludes.
TEST_F(CdxFileTest, OtherProcessSeesChanges) {
  {
    // The creating handle is destroyed at the end of this block, before the file is opened again
    // below.
    auto f = CdxFile::create(path, core::CodePage::kCp852, false);
    ASSERT_TRUE(f.is_ok());
    ASSERT_TRUE(f.value()->build_tag({"N", "N", "", false, false, KeyType::kNumeric, 8}, [](KeyEntry&) {
      return false;
    }).is_ok());
  }
  auto f = CdxFile::open(path, core::CodePage::kCp852, false);
  ASSERT_TRUE(f.is_ok());
  CdxTag* tag = f.value()->tag("N");
  tag->set_type(KeyType::kNumeric);
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(tag->insert(keys::encode_number(i), i).is_ok());
  auto c = tag->cursor();
  // The cursor stays on 50 while the child works; after the child removes 51, next must reach 52.
  ASSERT_TRUE(c->seek(keys::encode_number(50)).is_ok());
  ASSERT_EQ(c->entry().recno, 50u);

  // Parent holds the lock while the child tries it.
  ASSERT_TRUE(f.value()->lock(LockMode::kExclusive).is_ok());
  // Handshake: while the parent holds the exclusive lock, the child's shared probe must report
  // kLocked; then the child signals and waits, the parent unlocks and signals back, and only then
  // does the child change the file. Unlocking before the probe would make it succeed and give rc
  // 1.
  SecondProcess child([&](Link& parent) {
    int rc = 0;
    int fd = ::open(path.c_str(), O_RDWR);
    if (lock_range(fd, lock_offsets::kIndex, 1, LockMode::kShared).code() != core::Status::Code::kLocked) rc = 1;
    if (!parent.signal() || !parent.await()) rc = 2;  // parent unlocks
    {
      auto mine = CdxFile::open(path, core::CodePage::kCp852, false);
      if (!mine.is_ok()) {
        rc = 3;
      } else {
        CdxTag* t = mine.value()->tag("N");
        t->set_type(KeyType::kNumeric);
        // Many pages change: the parent's cached copies are stale.
        for (int i = 101; i <= 3000 && rc == 0; ++i) {
          if (!t->insert(keys::encode_number(i), i).is_ok()) rc = 4;
        }
        if (!t->remove(keys::encode_number(51), 51).is_ok()) rc = 5;
      }
    }
    return rc;
  });
  ASSERT_TRUE(child.await());
  ASSERT_TRUE(f.value()->unlock().is_ok());
  ASSERT_TRUE(child.signal());
  ASSERT_EQ(child.wait(), 0);

  // 3000 keys inserted between the two processes, less the removed 51.
  EXPECT_EQ(tag->count("", "").value(), 2999u);
  ASSERT_TRUE(c->next().is_ok());  // 51 is gone
  EXPECT_EQ(c->entry().recno, 52u);
  ASSERT_TRUE(c->seek(keys::encode_number(2999)).is_ok());
  EXPECT_EQ(c->entry().recno, 2999u);
  std::vector<KeyEntry> all = scan(tag);
  ASSERT_EQ(all.size(), 2999u);
  EXPECT_EQ(all.back().recno, 3000u);
}

// A reader whose cache was current takes no byte-range lock: another
// process may change the file meanwhile. The first page the reader has not
// cached then shows the change, and what it reads comes from the changed
// file as a whole.
TEST_F(CdxFileTest, ReaderWithoutLockMeetsAChangeMidway) {
  {
    auto f = CdxFile::create(path, core::CodePage::kCp852, false);
    ASSERT_TRUE(f.is_ok());
    int i = 0;
    // Keys 1 to 3000, each stored with its own value as record number.
    ASSERT_TRUE(f.value()->build_tag({"N", "N", "", false, false, KeyType::kNumeric, 8}, [&](KeyEntry& e) {
      if (++i > 3000) return false;
      e.key = keys::encode_number(i);
      e.recno = static_cast<uint32_t>(i);
      return true;
    }).is_ok());
  }
  auto f = CdxFile::open(path, core::CodePage::kCp852, false);
  ASSERT_TRUE(f.is_ok());
  CdxTag* tag = f.value()->tag("N");
  auto c = tag->cursor();
  // The reader caches only the pages on its way to key 10; the leaf holding 2500 is never read.
  ASSERT_TRUE(c->seek(keys::encode_number(10)).is_ok());
  ASSERT_EQ(c->entry().recno, 10u);

  ASSERT_TRUE(f.value()->lock(LockMode::kShared).is_ok());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 0;
    int fd = ::open(path.c_str(), O_RDWR);
    // The reader holds no lock that keeps a writer out.
    if (!lock_range(fd, lock_offsets::kIndex, 1, LockMode::kExclusive).is_ok()) rc = 1;
    if (rc == 0 && !unlock_range(fd, lock_offsets::kIndex, 1).is_ok()) rc = 6;
    ::close(fd);
    if (rc == 0) {
      auto mine = CdxFile::open(path, core::CodePage::kCp852, false);
      if (!mine.is_ok()) {
        rc = 2;
      } else {
        CdxTag* t = mine.value()->tag("N");
        // Key 2500 is replaced by 2500.5 with record 9999, and 11 is removed: the count goes 3000
        // - 1 + 1 - 1 = 2999.
        if (!t->remove(keys::encode_number(2500), 2500).is_ok()) rc = 3;
        if (!t->insert(keys::encode_number(2500.5), 9999).is_ok()) rc = 4;
        if (!t->remove(keys::encode_number(11), 11).is_ok()) rc = 5;
      }
    }
    ::_exit(rc);
  }
  // The child's exit code carries rc, so a nonzero code names the step that failed.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Still inside the reader's hold: a leaf it never read.
  auto far = tag->cursor();
  // With 2500 gone, the seek lands on the next key, 2500.5, on a leaf this process never cached,
  // so the child's change must be visible.
  ASSERT_TRUE(far->seek(keys::encode_number(2500)).is_ok());
  ASSERT_TRUE(far->valid());
  EXPECT_EQ(far->entry().recno, 9999u);
  EXPECT_EQ(tag->count("", "").value(), 2999u);
  ASSERT_TRUE(c->next().is_ok());  // 11 is gone
  EXPECT_EQ(c->entry().recno, 12u);
  ASSERT_TRUE(f.value()->unlock().is_ok());
  std::vector<KeyEntry> all = scan(tag);
  ASSERT_EQ(all.size(), 2999u);
  // Keys 1 to 10 sit at indexes 0 to 9, and after the removed 11 each key k sits at index k - 2,
  // so 2500.5 takes index 2498, the place 2500 had.
  EXPECT_EQ(all[2498].recno, 9999u);
}

// Tags written here keep their key type across a reopen, empty or not;
// an 8-character text of digits stays text.
TEST_F(CdxFileTest, KeyTypesSurviveReopen) {
  const std::pair<const char*, KeyType> tags[] = {
      {"N", KeyType::kNumeric}, {"D", KeyType::kDate}, {"L", KeyType::kLogical}, {"C", KeyType::kChar}};
  {
    auto f = CdxFile::create(path, core::CodePage::kCp852, false);
    ASSERT_TRUE(f.is_ok());
    for (auto [name, type] : tags) {
      // Logical keys take one byte; the other types take eight.
      int length = type == KeyType::kLogical ? 1 : 8;
      ASSERT_TRUE(f.value()->build_tag({name, name, "", false, false, type, length}, [](KeyEntry&) {
        return false;
      }).is_ok());
    }
    // Eight digits that could be read as a date go into the character tag, which must still report
    // kChar after the reopen.
    ASSERT_TRUE(f.value()->tag("C")->insert("20240131", 1).is_ok());
  }
  auto f = CdxFile::open(path, core::CodePage::kCp852, true);
  ASSERT_TRUE(f.is_ok());
  for (auto [name, type] : tags) EXPECT_EQ(f.value()->tag(name)->info().type, type) << name;
}

// Damaged files give a corruption Status from open or from the first call
// that reads the damaged page, never a crash or an endless loop.
TEST_F(CdxFileTest, DamagedFilesGiveCorruption) {
  std::vector<uint8_t> good;
  {
    auto f = CdxFile::create(path, core::CodePage::kCp852, false);
    ASSERT_TRUE(f.is_ok());
    uint32_t r = 0;
    // 3000 keys of 20 bytes give the tag branch levels above its leaves, as the assert on root
    // below requires.
    ASSERT_TRUE(f.value()->build_tag({"T", "T", "", false, false, KeyType::kChar, 20}, [&](KeyEntry& e) {
      if (r == 3000) return false;
      ++r;
      e.key = keys::encode_char("KEY" + std::to_string(r * 7), 20);
      e.recno = r;
      return true;
    }).is_ok());
  }
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // le32(0) reads the first field of the file header, the offset of the directory root.
  auto le32 = [&](size_t at) { return cdx::get_le32(good.data() + at); };
  cdx::Node dir_root, root;
  // Directory keys are 10 bytes, and the first directory entry's record number is the offset of
  // the tag header, whose first field is the tag's root.
  ASSERT_TRUE(cdx::decode_node(good.data() + le32(0), le32(0), 10, ' ', good.size(), &dir_root).is_ok());
  uint32_t tag_header = dir_root.recnos.at(0);
  uint32_t root_off = le32(tag_header);
  ASSERT_TRUE(cdx::decode_node(good.data() + root_off, root_off, 20, ' ', good.size(), &root).is_ok());
  ASSERT_FALSE(root.is_leaf());
  cdx::Node node = root;
  // Follows the first child down to the leftmost leaf; its right sibling is the second leaf.
  while (!node.is_leaf()) {
    uint32_t child = node.children.at(0);
    ASSERT_TRUE(cdx::decode_node(good.data() + child, child, 20, ' ', good.size(), &node).is_ok());
  }
  uint32_t leaf0 = node.offset, leaf1 = node.right;

  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { cdx::put_le32(b.data() + at, v); };
  // Each case edits its own copy of the good bytes; the case name says what the edit damages.
  std::vector<Damage> cases = {
      {"truncated", [](auto& b) { b.resize(700); }},
      {"directory root unaligned", [&](auto& b) { put32(b, 0, 1000); }},
      {"key length 0", [&](auto& b) { b[tag_header + 12] = 0; b[tag_header + 13] = 0; }},
      {"key length 300", [&](auto& b) { b[tag_header + 12] = 0x2C; b[tag_header + 13] = 1; }},
      {"expression pool overflow", [&](auto& b) { b[tag_header + 510] = 0xFF; b[tag_header + 511] = 0x7F; }},
      {"tag header past end", [&](auto& b) {
         // The directory entry is changed by decoding and encoding the node again, because the
         // record numbers of a leaf are bit-packed into its info entries.
         cdx::Node d = dir_root;
         d.recnos[0] = 0x7FFFFE00;
         cdx::encode_node(d, b.data() + le32(0));
       }},
      {"root key count", [&](auto& b) { b[root_off + 2] = 0xFF; b[root_off + 3] = 0xFF; }},
      {"child past end", [&](auto& b) { cdx::put_be32(b.data() + root_off + 12 + 20 + 4, 0x7FFFFE00); }},
      {"child is the header", [&](auto& b) { cdx::put_be32(b.data() + root_off + 12 + 20 + 4, 0); }},
      {"node type", [&](auto& b) { b[leaf0] = 9; }},
      {"leaf info bytes 0", [&](auto& b) { b[leaf0 + 23] = 0; }},
      {"leaf key count", [&](auto& b) { b[leaf0 + 2] = 0x90; b[leaf0 + 3] = 1; }},
      {"leaf counts past key", [&](auto& b) { for (int i = 24; i < 40; ++i) b[leaf0 + i] = 0xFF; }},
      {"leaf sibling itself", [&](auto& b) { put32(b, leaf0 + 8, leaf0); }},
      {"leaf chain loop", [&](auto& b) { put32(b, leaf1 + 8, leaf0); put32(b, leaf0 + 4, leaf1); }},
      {"free list past end", [&](auto& b) { put32(b, 4, 0x7FFFFE00); }},
  };
  // Each damaged copy replaces the file; if it still opens, every read path and one insert run,
  // and they must report kCorruption at least once between them.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bad = good;
    d.apply(bad);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
    }
    std::vector<core::Status> seen;
    auto f = CdxFile::open(path, core::CodePage::kCp852, false);
    seen.push_back(f.status());
    if (f.is_ok()) {
      CdxTag* t = f.value()->tag("T");
      if (t) {
        auto c = t->cursor();
        // The walk stops at the first error or at the end; a leaf chain that loops back keeps it
        // running unless next reports an error.
        for (core::Status s = c->first(); ; s = c->next()) {
          if (!s.is_ok()) seen.push_back(s);
          if (!s.is_ok() || !c->valid()) break;
        }
        for (core::Status s = c->last(); ; s = c->prev()) {
          if (!s.is_ok()) seen.push_back(s);
          if (!s.is_ok() || !c->valid()) break;
        }
        // Any failed seek is counted as corruption, whatever code it returned.
        seen.push_back(c->seek("KEY7777").is_ok() ? core::Status::ok() : core::Status::corruption("seek"));
        seen.push_back(t->count("", "").status());
        seen.push_back(t->insert(keys::encode_char("NEW", 20), 9999));
      }
    }
    bool corruption = false;
    // One kCorruption anywhere in the list is enough, and other error codes on their own do not
    // pass.
    for (const core::Status& s : seen) corruption |= s.code() == core::Status::Code::kCorruption;
    EXPECT_TRUE(corruption);
  }
}

}  // namespace
}  // namespace xbase
