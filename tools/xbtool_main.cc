// xbtool: a look into tables and their compound indexes.
//
//   xbtool [-p N] struct  FILE.DBF         structure and header facts
//   xbtool [-p N] list    FILE.DBF [TAG]   records (in a tag's order)
//   xbtool [-p N] tags    FILE.DBF         tags of the structural index
//   xbtool [-p N] check   FILE.DBF         the index's pages, then every tag
//                                          against a fresh scan, then the
//                                          memo file against the records
//   xbtool [-p N] reindex FILE.DBF         rebuild every tag (exclusive)
//                                          into a fresh index file
//
// --sync (before the command): every commit is synced so that it also
// survives a power cut.
//
// -p N: the Polish-letter standard of tables without a code page mark
// (1 Mazovia, 2 CP852, 3 Windows-1250, 4 none; default 2). Texts are shown
// in UTF-8. Exit codes: 0 fine, 1 a check found disagreement, 2 an error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "xbase/area/table_check.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/journal.h"
#include "xbase/index/cdx.h"
#include "xbase/table/dbf_file.h"

namespace {

using xbase::WorkArea;

int usage() {
  std::cerr << "usage: xbtool [--sync] [-p 1|2|3|4] struct|list|tags|check|reindex FILE.DBF [TAG]\n";
  return 2;
}

int fail(const core::Status& st) {
  std::cerr << "xbtool: " << st.to_string() << "\n";
  return 2;
}

std::string show(const xbase::Value& v, core::CodePage cp) {
  switch (v.type()) {
    case xbase::ValueType::kChar: {
      std::string s = core::to_utf8(v.as_char(), cp);
      for (char& c : s) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      }
      return s;
    }
    case xbase::ValueType::kNumeric: return v.as_numeric().to_string();
    case xbase::ValueType::kDate: return v.as_date().is_empty() ? "" : v.as_date().iso();
    case xbase::ValueType::kLogical: return v.as_logical() ? "T" : "F";
    case xbase::ValueType::kNil: return "";
  }
  return "";
}

const char* key_type(xbase::KeyType t) {
  switch (t) {
    case xbase::KeyType::kChar: return "C";
    case xbase::KeyType::kNumeric: return "N";
    case xbase::KeyType::kDate: return "D";
    case xbase::KeyType::kLogical: return "L";
  }
  return "?";
}

int cmd_struct(WorkArea& t) {
  auto count = t.record_count();
  if (!count.is_ok()) return fail(count.status());
  std::cout << "table " << t.path() << "\n"
            << "records " << count.value() << "\n"
            << "code page " << static_cast<int>(t.code_page()) << "\n"
            << "tags " << t.order_count() << "\n";
  int i = 0;
  for (const auto& f : t.fields()) {
    std::printf("%3d %-10s %c %5d %2d\n", ++i, f.name.c_str(), f.type, f.length, f.decimals);
  }
  return 0;
}

int cmd_tags(WorkArea& t) {
  for (int i = 1; i <= t.order_count(); ++i) {
    auto info = t.order_info(i);
    std::cout << info->name << "\t" << key_type(info->type) << info->key_length << "\t"
              << info->key_expr;
    if (!info->for_expr.empty()) std::cout << "\tFOR " << info->for_expr;
    if (info->unique) std::cout << "\tUNIQUE";
    if (info->descending) std::cout << "\tDESCENDING";
    std::cout << "\n";
  }
  return 0;
}

int cmd_list(WorkArea& t, const std::string& tag) {
  t.set_deleted_visible(true);
  core::Status st = tag.empty() ? t.set_order(0) : t.set_order(std::string_view(tag));
  if (!st.is_ok()) return fail(st);
  std::cout << "RECNO\tDEL";
  for (const auto& f : t.fields()) std::cout << "\t" << f.name;
  std::cout << "\n";
  if (auto st = t.go_top(); !st.is_ok()) return fail(st);
  // A value that cannot be read is shown as "?" and the listing goes on,
  // but the table is not listed whole: an error.
  int result = 0;
  while (!t.eof()) {
    std::cout << t.recno() << "\t" << (t.deleted() ? "*" : "");
    for (const auto& f : t.fields()) {
      auto v = t.get(f.name);
      if (!v.is_ok()) {
        std::cerr << "xbtool: " << v.status().message() << "\n";
        std::cout << "\t?";
        result = 2;
        continue;
      }
      std::cout << "\t" << show(v.value(), t.code_page());
    }
    std::cout << "\n";
    if (auto st = t.skip(); !st.is_ok()) return fail(st);
  }
  return result;
}

// One tag against a fresh scan of the records (xbase::check_tag): its
// problems, then its line.
int show_tag_check(WorkArea& t, int order, uint32_t count, uint64_t leaf_entries) {
  auto r = xbase::check_tag(t, order, count, leaf_entries);
  if (!r.is_ok()) return fail(r.status());
  const xbase::TagCheck& c = r.value();
  if (c.missing) {
    std::cerr << c.name << ": tag missing\n";
    return 1;
  }
  for (const std::string& p : c.problems) std::cerr << c.name << ": " << p << "\n";
  std::cout << c.name << ": " << c.entries << " entries, "
            << (c.problem_count ? std::to_string(c.problem_count) + " problems" : std::string("ok")) << "\n";
  return c.clean() ? 0 : 1;
}

// The index file's own structure: its trees, sibling chains and free list.
int show_index_check(WorkArea& t, const xbase::OpenOptions& options,
                std::vector<std::pair<std::string, uint64_t>>* leaf_entries) {
  std::string cdx = t.path();
  size_t dot = cdx.find_last_of('.');
  if (dot != std::string::npos && cdx.find('/', dot) == std::string::npos) cdx.resize(dot);
  auto found = xbase::find_table_file(cdx + ".cdx");
  if (!found.is_ok()) return fail(found.status());
  auto file = xbase::CdxFile::open(found.value(), t.code_page(), true, options.commits, options.untrusted_index_ok);
  if (!file.is_ok()) return fail(file.status());
  auto checked = xbase::check_index_file(*file.value());
  if (!checked.is_ok()) return fail(checked.status());
  const xbase::IndexFileCheck& c = checked.value();
  for (const auto& f : c.findings) std::cerr << "index: " << f << "\n";
  *leaf_entries = c.leaf_entries;
  // A repair a recovery noted is made by the next station that opens the
  // table to write (a check only reads): told, and what differs meanwhile
  // is found below.
  if (c.owed.owed) {
    std::cout << "index: owes a repair of ";
    if (c.owed.all) {
      std::cout << "every record";
    } else {
      std::cout << "records";
      for (uint32_t r : c.owed.records) std::cout << " " << r;
    }
    std::cout << " (made by the next station that opens the table to write)\n";
  }
  std::cout << "index: " << (c.findings.empty() ? std::string("ok")
                                                 : std::to_string(c.findings.size()) + " problems")
            << "\n";
  return c.findings.empty() ? 0 : 1;
}

// The memo file's header and every text a record points at, read as the
// files have them.
int show_memo_check(WorkArea& t) {
  auto r = xbase::check_memo(t.path());
  if (!r.is_ok()) return fail(r.status());
  for (const std::string& f : r.value().shown) std::cerr << "memo: " << f << "\n";
  std::cout << "memo: " << (r.value().count == 0 ? std::string("ok") : std::to_string(r.value().count) + " problems")
            << "\n";
  return r.value().count == 0 ? 0 : 1;
}

int cmd_check(WorkArea& t, const xbase::OpenOptions& options) {
  auto count = t.record_count();
  if (!count.is_ok()) return fail(count.status());
  t.set_deleted_visible(true);
  int result = 0;
  std::vector<std::pair<std::string, uint64_t>> leaf_entries;
  if (t.order_count() > 0) result = show_index_check(t, options, &leaf_entries);
  if (result > 1) return result;
  for (int i = 1; i <= t.order_count(); ++i) {
    uint64_t held = 0;
    for (const auto& [name, n] : leaf_entries) {
      if (name == t.order_info(i)->name) held = n;
    }
    int r = show_tag_check(t, i, count.value(), held);
    if (r > result) result = r;
  }
  const auto& fields = t.fields();
  if (std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.type == 'M'; })) {
    result = std::max(result, show_memo_check(t));
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  xbase::OpenOptions options;
  if (arg < argc && std::strcmp(argv[arg], "--sync") == 0) {
    options.commits.synced = true;
    ++arg;
  }
  if (arg + 1 < argc && std::strcmp(argv[arg], "-p") == 0) {
    // One digit: "3x" or " 3" is no standard, never taken for 3.
    const std::string_view n = argv[arg + 1];
    auto cp = n.size() == 1 ? core::code_page_from_number(n[0] - '0') : std::nullopt;
    if (!cp) return usage();
    options.code_page = *cp;
    arg += 2;
  }
  if (argc - arg < 2) return usage();
  std::string command = argv[arg];
  std::string file = argv[arg + 1];
  std::string tag = argc - arg > 2 ? argv[arg + 2] : "";
  if (command == "reindex") {
    auto tags = WorkArea::rebuild_index(file, options);
    if (!tags.is_ok()) {
      const core::Status::Code code = tags.status().code();
      if (code == core::Status::Code::kNotFound || code == core::Status::Code::kCorruption) {
        // The tags of such an index are known only to the tables' owner.
        std::cerr << "xbtool: an office table's index is made anew from its definition by "
                     "zazidov-office repair OFFICE-DIR\n";
      }
      return fail(tags.status());
    }
    std::cout << "reindexed " << tags.value() << " tags\n";
    return 0;
  } else if (command == "struct" || command == "list" || command == "tags" ||
             command == "check") {
    options.read_only = true;
  } else {
    return usage();
  }
  if (command == "check") {
    // The open would undo a dead writer's commit without a word; a check
    // says what it found, that included.
    std::filesystem::path index(file);
    index.replace_extension(".CDX");
    if (auto cdx = xbase::find_table_file(index.string(), ".CDX"); cdx.is_ok()) {
      bool undone = false;
      if (auto st = xbase::recover_index_journal(cdx.value(), options.commits, &undone); !st.is_ok()) {
        return fail(st);
      }
      if (undone) std::cout << "rolled back an unfinished commit of a process that died\n";
    } else if (cdx.status().code() != core::Status::Code::kNotFound) {
      return fail(cdx.status());
    }
  }
  auto wa = WorkArea::open(file, options);
  int rc = 0;
  if (!wa.is_ok() && command == "check" && wa.status().code() == core::Status::Code::kCorruption) {
    // An index this system refuses (a commit across tables it could not
    // take back whole): told, and compared all the same, so that the tags
    // and records that differ are named.
    std::cerr << "xbtool: " << wa.status().to_string() << "\n";
    options.untrusted_index_ok = true;
    wa = WorkArea::open(file, options);
    rc = 1;
  }
  if (!wa.is_ok()) return fail(wa.status());
  WorkArea& t = *wa.value();
  if (command == "struct") rc = cmd_struct(t);
  if (command == "tags") rc = cmd_tags(t);
  if (command == "list") rc = cmd_list(t, tag);
  if (command == "check") rc = std::max(rc, cmd_check(t, options));
  if (auto st = t.close(); !st.is_ok() && rc == 0) return fail(st);
  return rc;
}
