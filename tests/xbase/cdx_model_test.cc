// Random inserts, changes and deletes on several tags of one file, checked
// against an in-memory model after every batch by full scans both ways,
// seeks and counts; a second open of the same file must see every batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/codepage.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;

struct TagCase {
  TagInfo info;
  bool bulk;  // built by build_tag from the first records, else created empty
};

class Model {
 public:
  explicit Model(CdxTag* tag) : tag_(tag), set_(Less{tag}) {}
  struct Less {
    CdxTag* tag;
    bool operator()(const KeyEntry& a, const KeyEntry& b) const {
      int c = tag->compare(a.key, b.key);
      return c != 0 ? c < 0 : a.recno < b.recno;
    }
  };
  void insert(const std::string& key, uint32_t recno) {
    if (tag_->info().unique) {
      auto it = set_.lower_bound(KeyEntry{key, 0});
      if (it != set_.end() && tag_->compare(it->key, key) == 0) {
        if (it->recno < recno) return;
        set_.erase(it);
      }
    }
    set_.insert(KeyEntry{key, recno});
  }
  bool erase(const std::string& key, uint32_t recno) { return set_.erase(KeyEntry{key, recno}) > 0; }
  std::vector<KeyEntry> ordered() const {
    std::vector<KeyEntry> v(set_.begin(), set_.end());
    if (tag_->info().descending) std::reverse(v.begin(), v.end());
    return v;
  }
  const std::set<KeyEntry, Less>& set() const { return set_; }
  void rebind(CdxTag* tag) { tag_ = tag; }

 private:
  CdxTag* tag_;
  std::set<KeyEntry, Less> set_;
};

std::vector<KeyEntry> scan(CdxTag* tag, bool forward) {
  std::vector<KeyEntry> out;
  auto c = tag->cursor();
  EXPECT_TRUE((forward ? c->first() : c->last()).is_ok());
  while (c->valid() && out.size() < 1000000) {
    out.push_back(c->entry());
    EXPECT_TRUE((forward ? c->next() : c->prev()).is_ok());
  }
  if (!forward) std::reverse(out.begin(), out.end());
  return out;
}

void expect_same(const std::vector<KeyEntry>& got, const std::vector<KeyEntry>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].key, want[i].key) << what << " at " << i;
    ASSERT_EQ(got[i].recno, want[i].recno) << what << " at " << i;
  }
}

// Checks the tree of a tag as written on disk: every interior entry repeats
// the largest entry of its child, entries are in order, every leaf is at
// the same depth, each level's sibling links run left to right, and only
// the root carries the root mark. Other programs' seeks rely on all of it.
void check_structure(const std::string& path, CdxTag* tag) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto decode = [&](uint32_t off, int kl, char fill, cdx::Node* n) {
    ASSERT_TRUE(off + cdx::kPageSize <= file.size());
    ASSERT_TRUE(cdx::decode_node(file.data() + off, off, kl, fill, file.size(), n).is_ok()) << off;
  };
  cdx::Node dir;
  decode(cdx::get_le32(file.data()), 10, ' ', &dir);
  ASSERT_TRUE(dir.is_leaf());
  uint32_t header = 0;
  for (size_t i = 0; i < dir.size(); ++i) {
    std::string name(dir.key(i));
    if (name.substr(0, name.find(' ')) == tag->info().name) header = dir.recnos[i];
  }
  ASSERT_NE(header, 0u);
  const int kl = tag->info().key_length;
  const char fill = tag->info().type == KeyType::kChar ? ' ' : '\0';
  std::vector<std::vector<cdx::Node>> levels;
  std::function<void(uint32_t, size_t, std::string*, uint32_t*)> walk =
      [&](uint32_t off, size_t depth, std::string* max_key, uint32_t* max_rec) {
        cdx::Node n;
        decode(off, kl, fill, &n);
        ASSERT_EQ(n.is_root(), depth == 0) << off;
        for (size_t i = 1; i < n.size(); ++i) {
          int c = tag->compare(n.key(i - 1), n.key(i));
          ASSERT_TRUE(c < 0 || (c == 0 && n.recnos[i - 1] < n.recnos[i])) << off << " entry " << i;
        }
        if (levels.size() <= depth) levels.resize(depth + 1);
        levels[depth].push_back(n);
        if (!n.is_leaf()) {
          for (size_t i = 0; i < n.size(); ++i) {
            std::string k;
            uint32_t r = 0;
            walk(n.children[i], depth + 1, &k, &r);
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_EQ(k, std::string(n.key(i))) << "interior " << off << " entry " << i;
            ASSERT_EQ(r, n.recnos[i]) << "interior " << off << " entry " << i;
          }
        } else if (depth + 1 != levels.size()) {
          FAIL() << "leaf " << off << " at depth " << depth << " of " << levels.size();
        }
        ASSERT_TRUE(n.size() > 0 || depth == 0) << "empty page " << off;
        if (n.size() > 0) {
          *max_key = std::string(n.key(n.size() - 1));
          *max_rec = n.recnos.back();
        }
      };
  std::string k;
  uint32_t r;
  walk(cdx::get_le32(file.data() + header), 0, &k, &r);
  if (::testing::Test::HasFatalFailure()) return;
  for (auto& level : levels) {
    for (size_t j = 0; j < level.size(); ++j) {
      ASSERT_EQ(level[j].left, j == 0 ? cdx::kNoPage : level[j - 1].offset);
      ASSERT_EQ(level[j].right, j + 1 == level.size() ? cdx::kNoPage : level[j + 1].offset);
      ASSERT_EQ(level[j].is_leaf(), &level == &levels.back());
    }
  }
}

class CdxModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("cdx_model_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = (dir / "t.cdx").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string path;
};

TEST_F(CdxModelTest, RandomChangesMatchModel) {
  const core::CodePage cp = core::CodePage::kCp852;
  std::mt19937 rng(20261214);
  // Polish capitals, small letters and blanks in CP852 make the collation
  // matter; long keys make deep trees.
  const std::string letters = core::from_utf8("AĄBCĆEĘŁŃÓŚŹŻaąćęłńóśźż Z", cp);
  auto rand_text = [&](int max_len) {
    std::string s;
    int n = std::uniform_int_distribution<int>(0, max_len)(rng);
    for (int i = 0; i < n; ++i) s += letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
    return s;
  };
  std::vector<TagCase> cases = {
      {{"NAME", "NAME", "", false, false, KeyType::kChar, 60}, false},
      {{"SHORT", "LEFT(NAME,6)", "", false, false, KeyType::kChar, 6}, true},
      {{"AMOUNT", "AMOUNT", "", false, true, KeyType::kNumeric, 8}, true},
      {{"UNIQ", "CODE", "", true, false, KeyType::kChar, 4}, false},
      {{"DAY", "DAY", "", false, true, KeyType::kDate, 8}, false},
  };
  // One row of the "table": the fields the tags are made of.
  struct Row {
    std::string name, code;
    double amount;
    int32_t day;
  };
  auto make_row = [&]() {
    Row r;
    r.name = rand_text(9);
    r.code = rand_text(2);
    r.amount = std::uniform_int_distribution<int>(-400, 400)(rng) / 4.0;
    r.day = 2459000 + std::uniform_int_distribution<int>(0, 60)(rng);
    return r;
  };
  auto key_of = [&](size_t tag, const Row& r) {
    switch (tag) {
      case 0: return keys::encode_char(r.name, 60);
      case 1: return keys::encode_char(r.name.substr(0, 6), 6);
      case 2: return keys::encode_number(r.amount);
      case 3: return keys::encode_char(r.code, 4);
      default: return keys::encode_date(r.day);
    }
  };

  std::map<uint32_t, Row> rows;
  uint32_t next_recno = 1;
  for (; next_recno <= 800; ++next_recno) rows[next_recno] = make_row();

  auto created = CdxFile::create(path, cp, false);
  ASSERT_TRUE(created.is_ok()) << created.status().to_string();
  std::unique_ptr<CdxFile> file = std::move(created.value());
  std::vector<Model> models;
  std::vector<CdxTag*> tags;
  for (size_t t = 0; t < cases.size(); ++t) {
    auto it = rows.begin();
    auto source = [&](KeyEntry& e) {
      if (!cases[t].bulk || it == rows.end()) return false;
      e.key = key_of(t, it->second);
      e.recno = it->first;
      ++it;
      return true;
    };
    ASSERT_TRUE(file->build_tag(cases[t].info, source).is_ok());
    tags.push_back(file->tag(cases[t].info.name));
    ASSERT_NE(tags.back(), nullptr);
    models.emplace_back(tags.back());
    for (auto& [recno, row] : rows) {
      if (cases[t].bulk) {
        models[t].insert(key_of(t, row), recno);
      } else {
        ASSERT_TRUE(tags[t]->insert(key_of(t, row), recno).is_ok());
        models[t].insert(key_of(t, row), recno);
      }
    }
  }
  // A second, independent open of the file: it must see each batch.
  auto other = CdxFile::open(path, cp, true);
  ASSERT_TRUE(other.is_ok()) << other.status().to_string();
  for (auto& c : cases) {
    if (c.info.type != KeyType::kChar) other.value()->tag(c.info.name)->set_type(c.info.type);
  }

  auto check = [&](int batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    for (size_t t = 0; t < tags.size(); ++t) {
      SCOPED_TRACE(cases[t].info.name);
      check_structure(path, tags[t]);
      if (HasFatalFailure()) return;
      std::vector<KeyEntry> want = models[t].ordered();
      expect_same(scan(tags[t], true), want, "forward");
      expect_same(scan(tags[t], false), want, "backward");
      expect_same(scan(other.value()->tag(cases[t].info.name), true), want, "other open");
      // Seeks on keys of random rows find the model's answer.
      for (int i = 0; i < 20 && !want.empty(); ++i) {
        const KeyEntry& e = want[std::uniform_int_distribution<size_t>(0, want.size() - 1)(rng)];
        auto c = tags[t]->cursor();
        ASSERT_TRUE(c->seek_exact(e.key, e.recno).is_ok());
        ASSERT_TRUE(c->valid());
        ASSERT_TRUE(c->seek(e.key).is_ok());
        ASSERT_TRUE(c->valid());
        ASSERT_EQ(tags[t]->compare(c->entry().key, e.key), 0);
        // The first entry of the key in the tag's order.
        auto first = std::find_if(want.begin(), want.end(),
                                  [&](const KeyEntry& w) { return tags[t]->compare(w.key, e.key) == 0; });
        ASSERT_EQ(c->entry().recno, first->recno);
        size_t n = std::count_if(want.begin(), want.end(),
                                 [&](const KeyEntry& w) { return tags[t]->compare(w.key, e.key) == 0; });
        auto counted = tags[t]->count(e.key, e.key);
        ASSERT_TRUE(counted.is_ok());
        ASSERT_EQ(counted.value(), n);
      }
      // Ranges between prefixes of two random keys (either bound may be
      // open), counted and listed by this open and by the other one, whose
      // cache holds few of the leaves the count passes over.
      for (int i = 0; i < 20 && !want.empty(); ++i) {
        auto pick = [&]() -> std::string {
          int what = std::uniform_int_distribution<int>(0, 9)(rng);
          if (what == 0) return "";
          const std::string& k = want[std::uniform_int_distribution<size_t>(0, want.size() - 1)(rng)].key;
          return k.substr(0, std::uniform_int_distribution<size_t>(1, k.size())(rng));
        };
        std::string lo = pick(), hi = pick();
        if (!lo.empty() && !hi.empty() && tags[t]->compare(lo, hi) > 0) std::swap(lo, hi);
        std::vector<uint32_t> in_range;
        for (const KeyEntry& w : models[t].set()) {
          if (!lo.empty() && tags[t]->compare(w.key, lo) < 0) continue;
          if (!hi.empty() && tags[t]->compare(w.key, hi) > 0) continue;
          in_range.push_back(w.recno);
        }
        for (CdxTag* tag : {tags[t], other.value()->tag(cases[t].info.name)}) {
          auto counted = tag->count(lo, hi);
          ASSERT_TRUE(counted.is_ok()) << counted.status().to_string();
          ASSERT_EQ(counted.value(), in_range.size()) << "[" << lo << "] .. [" << hi << "]";
          std::vector<uint32_t> listed = {7};  // cleared by the call
          ASSERT_TRUE(tag->recnos(lo, hi, &listed).is_ok());
          ASSERT_EQ(listed, in_range) << "[" << lo << "] .. [" << hi << "]";
        }
      }
    }
  };
  check(0);

  auto apply = [&](uint32_t recno, const Row* old_row, const Row* new_row) {
    for (size_t t = 0; t < tags.size(); ++t) {
      if (old_row) {
        std::string k = key_of(t, *old_row);
        bool present = models[t].erase(k, recno);
        core::Status s = tags[t]->remove(k, recno);
        ASSERT_EQ(s.is_ok(), present) << s.to_string();
      }
      if (new_row) {
        std::string k = key_of(t, *new_row);
        models[t].insert(k, recno);
        core::Status s = tags[t]->insert(k, recno);
        ASSERT_TRUE(s.is_ok()) << s.to_string();
      }
    }
  };

  struct stat st;
  for (int batch = 1; batch <= 12; ++batch) {
    // Odd batches run under one exclusive lock (written back at unlock),
    // even ones write back after every call.
    bool outer = batch % 2 == 1;
    if (outer) {
      ASSERT_TRUE(file->lock(LockMode::kExclusive).is_ok());
    }
    // Batches 4..6 delete mostly (pages empty out and merge), the others
    // insert and change mostly.
    int remove_pct = (batch >= 4 && batch <= 6) ? 80 : 25;
    for (int op = 0; op < 500; ++op) {
      int dice = std::uniform_int_distribution<int>(0, 99)(rng);
      if (dice < remove_pct && !rows.empty()) {
        auto it = rows.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, rows.size() - 1)(rng));
        apply(it->first, &it->second, nullptr);
        rows.erase(it);
      } else if (dice < remove_pct + 30 && !rows.empty()) {
        auto it = rows.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, rows.size() - 1)(rng));
        Row changed = make_row();
        apply(it->first, &it->second, &changed);
        it->second = changed;
      } else {
        Row row = make_row();
        apply(next_recno, nullptr, &row);
        rows[next_recno++] = row;
      }
      if (HasFatalFailure()) return;
    }
    if (outer) {
      ASSERT_TRUE(file->unlock().is_ok());
    }
    check(batch);
    if (HasFatalFailure()) return;
    if (batch == 6) {
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
    }
  }
  // After the deleting batches freed pages, the growing ones reused them
  // before extending the file much.
  struct stat end;
  ASSERT_EQ(::stat(path.c_str(), &end), 0);
  EXPECT_LT(end.st_size, st.st_size * 3);

  // Dropping a tag gives its pages back; the others stay intact.
  ASSERT_TRUE(file->drop_tag("name").is_ok());
  EXPECT_EQ(file->tag("NAME"), nullptr);
  EXPECT_EQ(other.value()->tag("NAME"), nullptr);
  ASSERT_TRUE(file->flush().is_ok());
  auto counter = file->change_counter();
  ASSERT_TRUE(counter.is_ok());
  file.reset();

  auto reopened = CdxFile::open(path, cp, false);
  ASSERT_TRUE(reopened.is_ok());
  EXPECT_EQ(reopened.value()->change_counter().value(), counter.value());
  for (size_t t = 1; t < cases.size(); ++t) {
    CdxTag* tag = reopened.value()->tag(cases[t].info.name);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->info().type, cases[t].info.type) << cases[t].info.name;
    EXPECT_EQ(tag->info().unique, cases[t].info.unique);
    EXPECT_EQ(tag->info().descending, cases[t].info.descending);
    models[t].rebind(tag);
    expect_same(scan(tag, true), models[t].ordered(), cases[t].info.name.c_str());
  }
}

// A character tag orders keys as the code page's collation does, wherever
// in the key the first difference falls (in a word of eight bytes or in
// the bytes after the last one).
TEST_F(CdxModelTest, CharKeysCompareAsTheCollation) {
  for (core::CodePage cp : {core::CodePage::kCp852, core::CodePage::kMazovia,
                            core::CodePage::kWin1250, core::CodePage::kNone}) {
    std::filesystem::remove(path);
    auto f = CdxFile::create(path, cp, false);
    ASSERT_TRUE(f.is_ok());
    ASSERT_TRUE(f.value()->build_tag({"C", "C", "", false, false, KeyType::kChar, 24},
                                     [](KeyEntry&) { return false; }).is_ok());
    CdxTag* tag = f.value()->tag("C");
    ASSERT_NE(tag, nullptr);
    std::mt19937 rng(static_cast<unsigned>(cp));
    // Capitals and small letters, digits, blank and bytes above 127 (the
    // Polish letters among them), whose weights differ from byte order.
    const auto any_byte = [&] {
      static const char kCommon[] = " 09AZaz";
      return rng() % 2 ? kCommon[rng() % 7] : static_cast<char>(rng() % 256);
    };
    for (int i = 0; i < 20000; ++i) {
      const size_t len = 1 + rng() % 24;
      std::string a(len, ' ');
      for (char& c : a) c = any_byte();
      std::string b = a;
      b[rng() % len] = any_byte();
      if (rng() % 2) b[rng() % len] = any_byte();
      const int want = core::collate(a, b, cp);
      const int got = tag->compare(a, b);
      ASSERT_EQ(got < 0, want < 0) << i;
      ASSERT_EQ(got > 0, want > 0) << i;
    }
  }
}

// Every change bumps the counter exactly once per outermost lock; a cursor
// keeps its place across changes made under it.
TEST_F(CdxModelTest, CounterAndCursorAcrossChanges) {
  auto f = CdxFile::create(path, core::CodePage::kCp852, false);
  ASSERT_TRUE(f.is_ok());
  CdxFile& file = *f.value();
  ASSERT_TRUE(file.build_tag({"N", "N", "", false, false, KeyType::kNumeric, 8}, [](KeyEntry&) { return false; }).is_ok());
  CdxTag* tag = file.tag("N");
  uint32_t c0 = file.change_counter().value();
  ASSERT_TRUE(tag->insert(keys::encode_number(10), 1).is_ok());
  uint32_t c1 = file.change_counter().value();
  EXPECT_EQ(c1, c0 + 1);
  ASSERT_TRUE(file.lock(LockMode::kExclusive).is_ok());
  for (int i = 2; i <= 2000; ++i) ASSERT_TRUE(tag->insert(keys::encode_number(i * 10), i).is_ok());
  ASSERT_TRUE(file.unlock().is_ok());
  EXPECT_EQ(file.change_counter().value(), c1 + 1);
  ASSERT_TRUE(file.lock(LockMode::kShared).is_ok());
  EXPECT_EQ(tag->insert(keys::encode_number(1), 9999).code(), core::Status::Code::kInvalid);
  ASSERT_TRUE(file.unlock().is_ok());
  EXPECT_EQ(file.unlock().code(), core::Status::Code::kInvalid);

  auto c = tag->cursor();
  ASSERT_TRUE(c->seek(keys::encode_number(5000)).is_ok());
  ASSERT_EQ(c->entry().recno, 500u);
  // Remove the current entry and its neighbours: next() goes on after it.
  for (int i = 499; i <= 502; ++i) ASSERT_TRUE(tag->remove(keys::encode_number(i * 10), i).is_ok());
  ASSERT_TRUE(c->next().is_ok());
  EXPECT_EQ(c->entry().recno, 503u);
  ASSERT_TRUE(c->prev().is_ok());
  EXPECT_EQ(c->entry().recno, 498u);
  ASSERT_TRUE(tag->insert(keys::encode_number(4985), 7777).is_ok());
  ASSERT_TRUE(c->next().is_ok());
  EXPECT_EQ(c->entry().recno, 7777u);
  EXPECT_EQ(tag->remove(keys::encode_number(4985), 1).code(), core::Status::Code::kNotFound);

  // Keys added in order fill their leaves; removing a run of them empties
  // whole pages (their neighbours are too full to merge with), which leave
  // the sibling chain and go to the free list for the next inserts.
  for (int i = 600; i <= 1200; ++i) ASSERT_TRUE(tag->remove(keys::encode_number(i * 10), i).is_ok());
  std::vector<uint32_t> fwd, back;
  for (auto s = c->first(); s.is_ok() && c->valid(); s = c->next()) fwd.push_back(c->entry().recno);
  for (auto s = c->last(); s.is_ok() && c->valid(); s = c->prev()) back.push_back(c->entry().recno);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(fwd, back);
  ASSERT_EQ(fwd.size(), 2000u - 4 + 1 - 601);
  EXPECT_EQ(fwd[595], 599u);
  EXPECT_EQ(fwd[596], 1201u);
  struct stat before, after;
  ASSERT_TRUE(file.flush().is_ok());
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  for (int i = 600; i <= 700; ++i) ASSERT_TRUE(tag->insert(keys::encode_number(i * 10), i).is_ok());
  ASSERT_TRUE(file.flush().is_ok());
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  for (int i = 701; i <= 1200; ++i) ASSERT_TRUE(tag->insert(keys::encode_number(i * 10), i).is_ok());
  EXPECT_EQ(tag->count("", "").value(), 2000u - 4 + 1);

  // Rebuilding the tag replaces its entries; the tag and its cursors stay
  // usable, and the old pages serve the new tree.
  ASSERT_TRUE(file.flush().is_ok());
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  auto d = tag->cursor();
  ASSERT_TRUE(d->seek_exact(keys::encode_number(4985), 7777).is_ok());
  ASSERT_TRUE(d->valid());
  int left = 3;
  ASSERT_TRUE(file.build_tag({"n", "N", "", false, false, KeyType::kNumeric, 8}, [&](KeyEntry& e) {
    if (left == 0) return false;
    e.key = keys::encode_number(left * 2000);
    e.recno = static_cast<uint32_t>(left--);
    return true;
  }).is_ok());
  EXPECT_EQ(file.tag("N"), tag);
  EXPECT_EQ(tag->count("", "").value(), 3u);
  ASSERT_TRUE(d->next().is_ok());  // after key 4985 comes 6000 now
  ASSERT_TRUE(d->valid());
  EXPECT_EQ(d->entry().recno, 3u);
  ASSERT_TRUE(file.flush().is_ok());
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size + 1024);  // only the new tag header
  EXPECT_EQ(tag->insert("short", 1).code(), core::Status::Code::kInvalid);
  EXPECT_EQ(CdxFile::create(path, core::CodePage::kCp852, false).status().code(), core::Status::Code::kExists);
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

// Counts and lists of ranges whose bounds fall inside leaves, each from a
// fresh open (no leaf cached: the leaves of a level are read together).
TEST_F(CdxModelTest, RangesCountedFromAColdCache) {
  constexpr int kKeys = 5000;
  auto key_of = [](int i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%05d", (i * 7) % kKeys);  // inserted out of order
    return std::string(b);
  };
  {
    auto f = CdxFile::create(path, core::CodePage::kCp852, false);
    ASSERT_TRUE(f.is_ok());
    ASSERT_TRUE(f.value()->build_tag({"K", "K", "", false, false, KeyType::kChar, 6},
                                     [](KeyEntry&) { return false; }).is_ok());
    CdxTag* tag = f.value()->tag("K");
    ASSERT_TRUE(f.value()->lock(LockMode::kExclusive).is_ok());
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(tag->insert(key_of(i), i + 1).is_ok());
    ASSERT_TRUE(f.value()->unlock().is_ok());
  }
  const std::pair<const char*, const char*> ranges[] = {
      {"K00137", "K02411"}, {"K00100", "K00199"}, {"", "K00042"}, {"K04990", ""},
      {"K0123", "K0123"},   {"K012", "K034"},     {"K02500", "K02500"}, {"", ""},
  };
  for (auto [lo, hi] : ranges) {
    SCOPED_TRACE(std::string(lo) + ".." + hi);
    std::vector<std::pair<std::string, uint32_t>> in_range;
    for (int i = 0; i < kKeys; ++i) {
      std::string k = key_of(i);
      if (k.compare(0, std::strlen(lo), lo) < 0 || k.compare(0, std::strlen(hi), hi) > 0) continue;
      in_range.emplace_back(k, i + 1);
    }
    std::sort(in_range.begin(), in_range.end());
    std::vector<uint32_t> want;
    for (const auto& e : in_range) want.push_back(e.second);
    for (bool listed : {false, true}) {
      auto f = CdxFile::open(path, core::CodePage::kCp852, true);
      ASSERT_TRUE(f.is_ok());
      CdxTag* tag = f.value()->tag("K");
      if (listed) {
        std::vector<uint32_t> got;
        ASSERT_TRUE(tag->recnos(lo, hi, &got).is_ok());
        EXPECT_EQ(got, want);
      } else {
        auto n = tag->count(lo, hi);
        ASSERT_TRUE(n.is_ok()) << n.status().to_string();
        EXPECT_EQ(n.value(), want.size());
      }
    }
  }
}

// A million keys shaped like the register's (enterprise, plant, year,
// month, entry number) through insert() one at a time, in an order that
// is neither sorted nor random: the tree grows deep, keeps its order and
// finds every key.
TEST_F(CdxModelTest, MillionKeysThroughInsert) {
  auto f = CdxFile::create(path, core::CodePage::kCp852, false);
  ASSERT_TRUE(f.is_ok());
  CdxFile& file = *f.value();
  ASSERT_TRUE(file.build_tag({"REG", "FIRMA+ZAKLAD+ROK+MIESIAC+NR", "", false, false, KeyType::kChar, 22},
                             [](KeyEntry&) { return false; }).is_ok());
  CdxTag* tag = file.tag("REG");
  const uint32_t kCount = 1000000;
  // Entry numbers run on per month; plants interleave.
  auto key_of = [](uint32_t i) {
    char b[32];
    uint32_t plant = i % 5 + 1, rest = i / 5, month = rest % 60, entry = rest / 60 + 1;
    std::snprintf(b, sizeof b, "ENTERPRISE%u%04u%02u%05u", plant, 2019 + month / 12, month % 12 + 1, entry);
    return std::string(b);
  };
  ASSERT_TRUE(file.lock(LockMode::kExclusive).is_ok());
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(tag->insert(key_of(i), i + 1).is_ok()) << i;
  }
  ASSERT_TRUE(file.unlock().is_ok());
  ASSERT_EQ(tag->count("", "").value(), kCount);
  EXPECT_EQ(tag->count("ENTERPRISE3202107", "ENTERPRISE3202107").value(), kCount / 300);

  ASSERT_TRUE(file.lock(LockMode::kShared).is_ok());
  auto c = tag->cursor();
  std::string prev;
  uint32_t n = 0;
  for (core::Status s = c->first(); s.is_ok() && c->valid(); s = c->next()) {  // a failure: n falls short
    ASSERT_LT(prev, c->entry().key);
    prev = c->entry().key;
    ++n;
  }
  EXPECT_EQ(n, kCount);
  for (uint32_t i = 0; i < kCount; i += 997) {
    ASSERT_TRUE(c->seek(key_of(i)).is_ok());
    ASSERT_TRUE(c->valid());
    ASSERT_EQ(c->entry().recno, i + 1);
  }
  ASSERT_TRUE(file.unlock().is_ok());

  // A seek reads one page a level, from the root down. Interior pages hold
  // only 16 keys of 22 bytes, so a million keys make about six levels; a
  // seek that read leaves sideways or the whole tree would read far more.
  auto fresh = CdxFile::open(path, core::CodePage::kCp852, true);
  ASSERT_TRUE(fresh.is_ok());
  uint64_t before = fresh.value()->pages_read();
  auto fc = fresh.value()->tag("REG")->cursor();
  ASSERT_TRUE(fc->seek(key_of(123456)).is_ok());
  ASSERT_EQ(fc->entry().recno, 123457u);
  EXPECT_LE(fresh.value()->pages_read() - before, 7u);
  EXPECT_GE(fresh.value()->pages_read() - before, 3u);
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

// The register's appends: month by month, each enterprise's entries go in
// after its earlier ones (a run inside the tree, as in a tag on enterprise
// and period) and each day's entries after the same key of the other
// enterprises (a run of one key's records, as in a tag on the entry date).
// Pages so filled stay well filled: the file is not much larger than the
// one a bulk build packs of the same entries (the runs of one key are short
// here, 40 records a month, and leave more room).
TEST_F(CdxModelTest, RunsInsideTheTreeFillTheirPages) {
  const int kEnterprises = 40, kMonths = 24, kEntries = 42;
  auto period_key = [](int e, int month, int entry) {
    char b[32];
    std::snprintf(b, sizeof b, "E%05d1%04d%02d%5d", e, 2016 + month / 12, month % 12 + 1,
                  month % 12 * kEntries + entry);
    return std::string(b);
  };
  auto date_key = [](int, int month, int entry) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d%02d%02d%5d", 2016 + month / 12, month % 12 + 1,
                  1 + (entry - 1) % 28, month % 12 * kEntries + entry);
    return std::string(b);
  };
  struct Case {
    const char* name;
    std::function<std::string(int, int, int)> key;
    int length;
    int max_percent;  // of the bulk-built file
  };
  for (const Case& k : {Case{"PERIOD", period_key, 18, 125}, Case{"DAY", date_key, 13, 175}}) {
    SCOPED_TRACE(k.name);
    std::vector<KeyEntry> entries;
    for (int m = 0; m < kMonths; ++m) {
      for (int e = 1; e <= kEnterprises; ++e) {
        for (int i = 1; i <= kEntries; ++i) {
          entries.push_back({k.key(e, m, i), static_cast<uint32_t>(entries.size() + 1)});
        }
      }
    }
    TagInfo info{k.name, k.name, "", false, false, KeyType::kChar, k.length};
    auto sizes = [&](bool bulk) -> uint64_t {
      fs::remove(path);
      auto f = CdxFile::create(path, core::CodePage::kCp852, false);
      EXPECT_TRUE(f.is_ok());
      if (!f.is_ok()) return 0;
      CdxFile& file = *f.value();
      size_t next = 0;
      EXPECT_TRUE(file.build_tag(info, [&](KeyEntry& e) {
        if (!bulk || next == entries.size()) return false;
        e = entries[next++];
        return true;
      }).is_ok());
      CdxTag* tag = file.tag(k.name);
      if (!bulk) {
        EXPECT_TRUE(file.lock(LockMode::kExclusive).is_ok());
        for (const KeyEntry& e : entries) EXPECT_TRUE(tag->insert(e.key, e.recno).is_ok());
        EXPECT_TRUE(file.unlock().is_ok());
      }
      EXPECT_EQ(tag->count("", "").value(), entries.size());
      check_structure(path, tag);
      return fs::file_size(path);
    };
    uint64_t packed = sizes(true), inserted = sizes(false);
    EXPECT_LE(inserted * 100, packed * k.max_percent) << inserted << " bytes, bulk " << packed;
  }
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

// A long run of changes under one exclusive lock keeps a bounded page
// cache: the changed pages reach the file before the unlock. A writer
// killed in the middle still leaves the index as it was at its last
// unlock (the journal undoes what reached the file).
TEST_F(CdxModelTest, LongExclusiveRunWritesAsItGoesAndRollsBackWhole) {
  {
    auto f = CdxFile::create(path, core::CodePage::kCp852, false);
    ASSERT_TRUE(f.is_ok());
    ASSERT_TRUE(f.value()->build_tag({"N", "N", "", false, false, KeyType::kNumeric, 8}, [](KeyEntry&) {
      return false;
    }).is_ok());
    for (uint32_t i = 1; i <= 1000; ++i) ASSERT_TRUE(f.value()->tag("N")->insert(keys::encode_number(i), i).is_ok());
  }
  const auto before = fs::file_size(path);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto f = CdxFile::open(path, core::CodePage::kCp852, false);
    if (!f.is_ok() || !f.value()->lock(LockMode::kExclusive).is_ok()) ::_exit(2);
    CdxTag* tag = f.value()->tag("N");
    for (uint32_t i = 1001; i <= 200000; ++i) {
      if (!tag->insert(keys::encode_number((i * 7919) % 200000 + 1), i).is_ok()) ::_exit(3);
    }
    ::_exit(fs::file_size(path) > before + 1000 * cdx::kPageSize ? 0 : 4);  // no unlock
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "pages stayed in memory until the end";
  auto f = CdxFile::open(path, core::CodePage::kCp852, false);
  ASSERT_TRUE(f.is_ok());
  EXPECT_EQ(f.value()->tag("N")->count("", "").value(), 1000u);
  std::vector<std::string> findings;
  std::vector<std::pair<std::string, uint64_t>> entries;
  ASSERT_TRUE(f.value()->check(&findings, &entries).is_ok());
  EXPECT_TRUE(findings.empty()) << findings.front();
  EXPECT_EQ(fs::file_size(path), before);
}

}  // namespace
}  // namespace xbase
