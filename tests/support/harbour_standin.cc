// harbour_standin: a writer of a shared table that behaves, where another
// program can see it, as Harbour's DBFCDX driver does in shared mode: it
// takes the same byte-range locks (classic process-owned POSIX locks, as
// Harbour's are), writes the table, its memo file and its index in place,
// and never looks at anything but those three files (no journal, no log,
// no commit mark). The tests run it beside this system's own writers to see
// that neither destroys the other's work.
//
//   .dbf 0x7FFFFFFE           header and append lock, around each append
//   .dbf 0x7FFFFFFE - recno   record lock, around each change of a record
//   .cdx 0x7FFFFFFE           index lock: written while changing the index
//                             (and read under it)
//   .fpt 0                    memo block allocation
//
// The table: a character field K (the key of the index's tag K, whose
// expression is K), a numeric field V and a memo field M. Each step either
// appends a record (key NAME-nnnnnnnn, V = nnnnnnnn, a memo text) or, on
// a record it can lock, adds one to V and writes a new memo text (K, and so
// the index, unchanged). Before a step it prints "B ..." and after it
// "E A recno key" or "E U recno V" (standard output, a line at a time), so
// that a test that stops it knows what it finished.
//
// Usage: harbour_standin TABLE.DBF NAME SEED STEPS [PAUSE_US]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/codepage.h"
#include "xbase/format/cdx_page.h"
#include "xbase/format/dbf.h"
#include "xbase/table/memo.h"

namespace {

using xbase::cdx::Node;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "harbour_standin: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

constexpr off_t kBase = 0x7FFFFFFE;
constexpr uint32_t kPage = xbase::cdx::kPageSize;

// A classic (process-owned) fcntl lock of one byte, as Harbour takes them.
bool posix_lock_op(int fd, off_t at, short type, int cmd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, cmd, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (cmd == F_SETLK && (errno == EAGAIN || errno == EACCES)) return false;
    die("lock");
  }
}

bool posix_lock(int fd, off_t at, bool wait) { return posix_lock_op(fd, at, F_WRLCK, wait ? F_SETLKW : F_SETLK); }

void posix_unlock(int fd, off_t at) {
  if (!posix_lock_op(fd, at, F_UNLCK, F_SETLK)) die("unlock");
}

std::string read_at(int fd, off_t at, size_t n) {
  std::string out(n, '\0');
  ssize_t got = ::pread(fd, out.data(), n, at);
  if (got < 0) die("read");
  out.resize(static_cast<size_t>(got));
  return out;
}

void write_at(int fd, off_t at, const std::string& data) {
  if (::pwrite(fd, data.data(), data.size(), at) != static_cast<ssize_t>(data.size())) die("write");
}

off_t size_of(int fd) {
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) die("seek");
  return end;
}

// The index: one tag, its pages changed with the page codec.
class Index {
 public:
  Index(int fd, core::CodePage cp) : fd_(fd), cp_(cp) {}

  // Inserts (key, recno) into tag `tag`; under the index lock.
  void insert(const std::string& tag, const std::string& key, uint32_t recno) {
    find_tag(tag);
    std::vector<Node> path;
    std::vector<size_t> at;  // entry of path[i] in path[i - 1]
    uint32_t off = root_;
    for (;;) {
      path.push_back(load(off));
      Node& n = path.back();
      size_t i = first_at_or_after(n, key, recno);
      if (n.is_leaf()) {
        // Harbour's DBFCDX adds a key only where its seek of it (with the
        // record number) finds none.
        if (i < n.size() && compare(n.key(i), n.recnos[i], key, recno) == 0) return;
        n.insert(i, key, recno);
        break;
      }
      if (i == n.size()) i = n.size() - 1;  // the new largest: its separator rises
      at.push_back(i);
      off = n.children[i];
    }
    settle(path, at);
    bump_counter();
  }

 private:
  Node load(uint32_t off) {
    std::string page = read_at(fd_, off, kPage);
    if (page.size() != kPage) die("index page beyond the file");
    Node n;
    auto st = xbase::cdx::decode_node(reinterpret_cast<const uint8_t*>(page.data()), off, key_length_, ' ',
                                      static_cast<uint64_t>(size_of(fd_)), &n);
    if (!st.is_ok()) {
      std::fprintf(stderr, "harbour_standin: %s\n", st.to_string().c_str());
      std::exit(2);
    }
    return n;
  }

  void store(const Node& n) {
    std::string page(kPage, '\0');
    if (!xbase::cdx::encode_node(n, reinterpret_cast<uint8_t*>(page.data()))) {
      std::fprintf(stderr, "harbour_standin: page %u overflows\n", n.offset);
      std::exit(2);
    }
    write_at(fd_, n.offset, page);
  }

  int compare(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) const {
    int c = core::collate(ka, kb, cp_);
    if (c != 0) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }

  size_t first_at_or_after(const Node& n, std::string_view key, uint32_t recno) const {
    size_t i = 0;
    while (i < n.size() && compare(n.key(i), n.recnos[i], key, recno) < 0) ++i;
    return i;
  }

  // Pages are taken at the end of the file.
  uint32_t new_page() {
    off_t end = (size_of(fd_) + kPage - 1) / kPage * kPage;
    write_at(fd_, end, std::string(kPage, '\0'));
    return static_cast<uint32_t>(end);
  }

  // Writes the path from the leaf up, splitting what overflows: each
  // parent's separator of its child set to the child's largest entry.
  void settle(std::vector<Node>& path, const std::vector<size_t>& at) {
    for (size_t level = path.size(); level-- > 0;) {
      Node& n = path[level];
      Node right;
      bool split = !xbase::cdx::fits(n);
      if (split) {
        right.attr = static_cast<uint16_t>(n.attr & ~xbase::cdx::kAttrRoot);
        right.key_length = n.key_length;
        right.fill = n.fill;
        right.offset = new_page();
        n.move_tail(n.size() / 2, right);
        n.attr = static_cast<uint16_t>(n.attr & ~xbase::cdx::kAttrRoot);
        right.left = n.offset;
        right.right = n.right;
        n.right = right.offset;
        if (right.right != xbase::cdx::kNoPage) {
          Node far = load(right.right);
          far.left = right.offset;
          store(far);
        }
        store(right);
      }
      store(n);
      if (level == 0) {
        if (split) new_root(n, right);
        return;
      }
      Node& parent = path[level - 1];
      const size_t i = at[level - 1];
      parent.set(i, n.key(n.size() - 1), n.recnos.back());
      if (split) parent.insert(i + 1, right.key(right.size() - 1), right.recnos.back(), right.offset);
    }
  }

  void new_root(const Node& left, const Node& right) {
    Node root;
    root.attr = xbase::cdx::kAttrRoot;
    root.key_length = key_length_;
    root.fill = ' ';
    root.offset = new_page();
    root.insert(0, left.key(left.size() - 1), left.recnos.back(), left.offset);
    root.insert(1, right.key(right.size() - 1), right.recnos.back(), right.offset);
    store(root);
    std::string b(4, '\0');
    core::put_le32(b.data(), root.offset);
    write_at(fd_, tag_header_ + xbase::cdx::kRootAt, b);
  }

  void find_tag(const std::string& tag) {
    std::string head = read_at(fd_, 0, xbase::cdx::kHeadBytes);
    const uint32_t dir_root = core::get_le32(head.data() + xbase::cdx::kRootAt);
    key_length_ = xbase::cdx::kTagNameLength;
    Node dir = load(dir_root);
    while (!dir.is_leaf()) dir = load(dir.children.front());
    for (size_t i = 0;; ++i) {
      if (i == dir.size()) die("no tag " + tag);
      std::string name(dir.key(i));
      name.erase(name.find_last_not_of(' ') + 1);
      if (name != tag) continue;
      tag_header_ = dir.recnos[i];
      break;
    }
    std::string th = read_at(fd_, tag_header_, xbase::cdx::kHeaderSize);
    root_ = core::get_le32(th.data() + xbase::cdx::kRootAt);
    key_length_ = core::get_le16(th.data() + xbase::cdx::kKeyLengthAt);
  }

  void bump_counter() {
    std::string c = read_at(fd_, xbase::cdx::kCounterAt, 4);
    core::put_le32(c.data(), core::get_le32(c.data()) + 1);
    write_at(fd_, xbase::cdx::kCounterAt, c);
  }

  int fd_;
  core::CodePage cp_;
  uint32_t root_ = 0;
  uint32_t tag_header_ = 0;
  int key_length_ = 0;
};

class Table {
 public:
  explicit Table(const std::string& path) {
    const std::string stem = path.substr(0, path.size() - 4);
    const bool lower = path.back() >= 'a' && path.back() <= 'z';
    dbf_ = open_rw(path);
    fpt_ = open_rw(stem + (lower ? ".fpt" : ".FPT"));
    cdx_ = open_rw(stem + (lower ? ".cdx" : ".CDX"));
    std::string head = read_at(dbf_, 0, 4096);
    auto h = xbase::parse_dbf_header(head, static_cast<uint64_t>(size_of(dbf_)));
    if (!h.is_ok()) die("table header: " + h.status().to_string());
    header_ = h.value();
    k_ = field("K");
    v_ = field("V");
    m_ = field("M");
    cp_ = xbase::code_page_of_mark(header_.code_page_mark).value_or(core::CodePage::kCp852);
  }

  std::string key_of(const std::string& name, uint32_t n) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", n);
    std::string key = name + "-" + digits;
    key.resize(static_cast<size_t>(header_.fields[k_].length), ' ');
    return key;
  }

  // Appends a record with `key`; returns its number.
  uint32_t append(const std::string& key, uint32_t value) {
    posix_lock(dbf_, kBase, true);
    const uint32_t count = core::get_le32(read_at(dbf_, 4, 4).data());
    const uint32_t recno = count + 1;
    posix_lock(dbf_, kBase - recno, true);
    std::string rec = xbase::blank_record(header_);
    write_at(dbf_, record_at(recno), rec + std::string(1, xbase::kDbfEofByte));
    std::string b(7, '\0');
    b[0] = 126;  // 2026
    b[1] = 1;
    b[2] = 1;
    core::put_le32(b.data() + 3, recno);
    write_at(dbf_, 1, b);
    posix_unlock(dbf_, kBase);
    fill(rec, key, value);
    write_at(dbf_, record_at(recno), rec);
    posix_lock(cdx_, kBase, true);
    Index(cdx_, cp_).insert("K", key, recno);
    posix_unlock(cdx_, kBase);
    posix_unlock(dbf_, kBase - recno);
    return recno;
  }

  // Adds one to V of record `recno` with a new memo text; false when the
  // record is locked by another writer (or beyond the count).
  uint32_t count() const { return core::get_le32(read_at(dbf_, 4, 4).data()); }

  bool update(uint32_t recno, uint32_t* value) {
    if (recno == 0 || recno > count()) return false;
    if (!posix_lock(dbf_, kBase - recno, false)) return false;
    std::string rec = read_at(dbf_, record_at(recno), header_.record_length);
    const auto& vf = header_.fields[v_];
    *value = static_cast<uint32_t>(std::strtoul(rec.substr(header_.offsets[v_], vf.length).c_str(), nullptr, 10)) + 1;
    std::string key = rec.substr(header_.offsets[k_], header_.fields[k_].length);
    fill(rec, key, *value);
    write_at(dbf_, record_at(recno), rec);
    posix_unlock(dbf_, kBase - recno);
    return true;
  }

  static std::string memo_text(const std::string& key, uint32_t value) {
    std::string t;
    for (uint32_t i = 0; i < 1 + value % 7; ++i) t += key + "/" + std::to_string(value) + ";";
    return t;
  }

 private:
  static int open_rw(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) die("open " + path);
    return fd;
  }
  int field(const char* name) const {
    int i = xbase::find_field(header_, name);
    if (i < 0) die(std::string("no field ") + name);
    return i;
  }
  off_t record_at(uint32_t recno) const {
    return static_cast<off_t>(header_.header_length) + static_cast<off_t>(recno - 1) * header_.record_length;
  }

  // The record's fields, its memo text written to new blocks first.
  void fill(std::string& rec, const std::string& key, uint32_t value) {
    const uint32_t block = write_memo(memo_text(key, value));
    std::memcpy(rec.data() + header_.offsets[k_], key.data(), key.size());
    std::string v = std::to_string(value);
    const auto& vf = header_.fields[v_];
    v.insert(0, static_cast<size_t>(vf.length) - v.size(), ' ');
    std::memcpy(rec.data() + header_.offsets[v_], v.data(), v.size());
    std::string m = xbase::memo_field_text(block, header_.fields[m_].length);
    std::memcpy(rec.data() + header_.offsets[m_], m.data(), m.size());
  }

  uint32_t write_memo(const std::string& text) {
    posix_lock(fpt_, 0, true);
    std::string h = read_at(fpt_, 0, 8);
    const uint32_t next = core::get_be32(h.data());
    const uint32_t size = core::get_be16(h.data() + 6);
    std::string data(8, '\0');
    core::put_be32(data.data(), 1);
    core::put_be32(data.data() + 4, static_cast<uint32_t>(text.size()));
    data += text;
    const uint32_t blocks = static_cast<uint32_t>((data.size() + size - 1) / size);
    data.resize(static_cast<size_t>(blocks) * size, '\0');
    write_at(fpt_, static_cast<off_t>(next) * size, data);
    std::string n(4, '\0');
    core::put_be32(n.data(), next + blocks);
    write_at(fpt_, 0, n);
    posix_unlock(fpt_, 0);
    return next;
  }

  int dbf_ = -1, fpt_ = -1, cdx_ = -1;
  xbase::DbfHeader header_;
  int k_ = 0, v_ = 0, m_ = 0;
  core::CodePage cp_ = core::CodePage::kCp852;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: harbour_standin TABLE.DBF NAME SEED STEPS [PAUSE_US]\n");
    return 2;
  }
  Table t(argv[1]);
  const std::string name = argv[2];
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  const long steps = std::strtol(argv[4], nullptr, 10);
  const long pause = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  uint32_t made = 0;
  for (long step = 0; step < steps; ++step) {
    if (rng() % 100 < 50) {
      const std::string key = t.key_of(name, ++made);
      std::printf("B A %s\n", key.c_str());
      const uint32_t recno = t.append(key, made);
      std::printf("E A %u %s\n", recno, key.c_str());
    } else {
      const uint32_t count = t.count();
      if (count == 0) continue;
      const uint32_t recno = 1 + rng() % count;
      uint32_t value = 0;
      std::printf("B U %u\n", recno);
      if (t.update(recno, &value)) std::printf("E U %u %u\n", recno, value);
    }
    if (pause > 0) ::usleep(static_cast<useconds_t>(pause));
  }
  return 0;
}
