// Scratch directories and small helpers for the table tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/byte_order.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/journal.h"

namespace xbase::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zz_dbf_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Commits synced (the redo log) or not.
inline CommitOptions synced_commits(bool on) {
  CommitOptions c;
  c.synced = on;
  return c;
}

// A shared open whose commits are synced or not.
inline OpenOptions opened_synced(bool on) {
  OpenOptions o;
  o.commits = synced_commits(on);
  return o;
}

// A table with a key K (C6) and a memo M, `records` records keyed "R1",
// "R2", ... in natural order, and a tag K on K.
inline core::Status make_keyed_table(const std::string& path, int records, const CommitOptions& commits = {}) {
  if (auto st = create_table(path, {{"K", 'C', 6, 0}, {"M", 'M', 10, 0}}); !st.is_ok()) return st;
  OpenOptions ex;
  ex.exclusive = true;
  ex.commits = commits;
  auto wa = WorkArea::open(path, ex);
  if (!wa.is_ok()) return wa.status();
  WorkArea& t = *wa.value();
  for (int i = 1; i <= records; ++i) {
    if (auto st = t.append_blank(); !st.is_ok()) return st;
    if (auto st = t.set_char("K", "R" + std::to_string(i)); !st.is_ok()) return st;
  }
  if (auto st = t.index_on("K", "K"); !st.is_ok()) return st;
  return t.close();
}

// Six digits that land all over a tag's tree as `i` counts up.
inline std::string scattered_key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", (i * 7919) % 100000);
  return buf;
}

// A table with a key K (C6), `records` records keyed scattered_key(i), and
// a tag K on K built at the end (600 records: a root and a row of leaves).
inline core::Status make_scattered_table(const std::string& path, int records) {
  if (auto st = create_table(path, {{"K", 'C', 6, 0}}); !st.is_ok()) return st;
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  if (!wa.is_ok()) return wa.status();
  WorkArea& t = *wa.value();
  for (int i = 1; i <= records; ++i) {
    if (auto st = t.append_blank(); !st.is_ok()) return st;
    if (auto st = t.set_char("K", scattered_key(i)); !st.is_ok()) return st;
  }
  if (auto st = t.index_on("K", "K"); !st.is_ok()) return st;
  return t.close();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The commit mark (byte 24) of the compound index at `path`; 0 when the
// file is shorter.
// The record count in a table's header, as another program would read it
// (0xFFFFFFFF when the file is too short to hold one).
inline uint32_t disk_count(const std::string& path) {
  std::string b = read_file(path);
  if (b.size() < 8) return 0xFFFFFFFF;
  return core::get_le32(b.data() + 4);
}

inline uint8_t index_mark(const std::string& path) {
  std::string head = read_file(path).substr(0, 25);
  return head.size() == 25 ? static_cast<uint8_t>(head[24]) : 0;
}

// The repair the index at `path` owes, as a reader sees it (a read-only
// open makes none).
inline core::Result<CdxFile::OwedRepair> owed_repair(const std::string& path) {
  auto f = CdxFile::open(path, core::CodePage::kCp852, true);
  if (!f.is_ok()) return f.status();
  return f.value()->owed_repair();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string fixture(const std::string& name) {
  return std::string(ZZ_SHARED_DIR) + "/reference/xbase-fixtures/" + name;
}

// Runs a shell command and returns its standard output ("" on failure).
inline std::string run_capture(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

}  // namespace xbase::testing
