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
#include "core/hex.h"
#include "xbase/cdx.h"
#include "xbase/dbf_file.h"
#include "xbase/journal.h"
#include "xbase/memo.h"
#include "xbase/work_area.h"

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

// Compares one tag with the records, in passes that keep no table in
// memory: the entries walked forward and backward must be as many as the
// leaves hold and (but for a unique tag) as the records that the FOR
// condition admits; every entry must be its record's key, and every record
// the FOR condition admits must have its entry (for a unique tag: the first
// record of each key).
int check_tag(WorkArea& t, int order, uint32_t count, uint64_t leaf_entries) {
  auto info = *t.order_info(order);
  xbase::CdxTag* tag = t.order_tag(order);
  if (tag == nullptr) {
    std::cerr << info.name << ": tag missing\n";
    return 1;
  }
  int problems = 0;
  auto report = [&](const std::string& what) {
    if (++problems <= 20) std::cerr << info.name << ": " << what << "\n";
  };
  // A damaged index is a finding; only other failures stop the check.
  auto damaged = [&](const core::Status& st) {
    if (st.code() != core::Status::Code::kCorruption) return false;
    report(st.message());
    return true;
  };
  auto c = tag->cursor();
  uint64_t backward = 0;
  for (core::Status st = c->last(); !st.is_ok() || c->valid(); st = c->prev()) {
    if (!st.is_ok()) {
      if (!damaged(st)) return fail(st);
      break;
    }
    ++backward;
  }
  if (auto st = c->first(); !st.is_ok() && !damaged(st)) return fail(st);
  bool have_prev = false;
  xbase::KeyEntry prev;
  uint64_t entries = 0;
  while (c->valid()) {
    const xbase::KeyEntry e = c->entry();
    ++entries;
    if (e.recno < 1 || e.recno > count) {
      report("entry for record " + std::to_string(e.recno) + " beyond the table");
    } else {
      if (auto st = t.go_to(e.recno); !st.is_ok()) return fail(st);
      auto k = t.key_of_current(order);
      if (!k.is_ok()) return fail(k.status());
      if (!k.value()) {
        report("record " + std::to_string(e.recno) + " has an entry but its FOR is false");
      } else if (*k.value() != e.key) {
        report("record " + std::to_string(e.recno) + " stored key " + core::hex_encode(e.key) +
               " but its key is " + core::hex_encode(*k.value()));
      }
    }
    if (have_prev && prev.key == e.key && (info.unique || prev.recno == e.recno)) {
      report("duplicate entry for key " + core::hex_encode(e.key));
    }
    if (have_prev && tag->compare(prev.key, e.key) * (info.descending ? -1 : 1) > 0) {
      report("entries out of order at record " + std::to_string(e.recno));
    }
    prev = e;
    have_prev = true;
    if (auto st = c->next(); !st.is_ok()) {
      if (!damaged(st)) return fail(st);
      break;
    }
  }
  if (entries != backward || entries != leaf_entries) {
    report("walks " + std::to_string(entries) + " entries forward, " + std::to_string(backward) +
           " backward, the leaves hold " + std::to_string(leaf_entries));
  }
  uint64_t admitted = 0;
  for (uint32_t r = 1; r <= count; ++r) {
    if (auto st = t.go_to(r); !st.is_ok()) return fail(st);
    auto k = t.key_of_current(order);
    if (!k.is_ok()) return fail(k.status());
    if (!k.value()) continue;
    ++admitted;
    const std::string& key = *k.value();
    if (info.unique) {
      if (auto st = c->seek(key); !st.is_ok()) {
        if (!damaged(st)) return fail(st);
        continue;
      }
      if (!c->valid() || c->entry().key != key) {
        report("key " + core::hex_encode(key) + " of record " + std::to_string(r) + " is missing");
      } else if (c->entry().recno > r) {
        report("key " + core::hex_encode(key) + " names record " + std::to_string(c->entry().recno) +
               ", not the first one " + std::to_string(r));
      }
    } else {
      if (auto st = c->seek_exact(key, r); !st.is_ok()) {
        if (!damaged(st)) return fail(st);
        continue;
      }
      if (!c->valid()) report("record " + std::to_string(r) + " has no entry " + core::hex_encode(key));
    }
  }
  if (!info.unique && admitted != entries) {
    report(std::to_string(entries) + " entries for " + std::to_string(admitted) + " records");
  }
  std::cout << info.name << ": " << entries << " entries, "
            << (problems ? std::to_string(problems) + " problems" : std::string("ok")) << "\n";
  return problems ? 1 : 0;
}

// The index file's own structure: its trees, sibling chains and free list.
int check_index(WorkArea& t, const xbase::OpenOptions& options,
                std::vector<std::pair<std::string, uint64_t>>* leaf_entries) {
  std::string cdx = t.path();
  size_t dot = cdx.find_last_of('.');
  if (dot != std::string::npos && cdx.find('/', dot) == std::string::npos) cdx.resize(dot);
  auto found = xbase::find_table_file(cdx + ".cdx");
  if (!found.is_ok()) return fail(found.status());
  auto file = xbase::CdxFile::open(found.value(), t.code_page(), true, options.commits, options.untrusted_index_ok);
  if (!file.is_ok()) return fail(file.status());
  std::vector<std::string> findings;
  if (auto st = file.value()->check(&findings, leaf_entries); !st.is_ok()) return fail(st);
  for (const auto& f : findings) std::cerr << "index: " << f << "\n";
  // A repair a recovery noted is made by the next station that opens the
  // table to write (a check only reads): told, and what differs meanwhile
  // is found below.
  auto owed = file.value()->owed_repair();
  if (!owed.is_ok()) return fail(owed.status());
  if (owed.value().owed) {
    std::cout << "index: owes a repair of ";
    if (owed.value().all) {
      std::cout << "every record";
    } else {
      std::cout << "records";
      for (uint32_t r : owed.value().records) std::cout << " " << r;
    }
    std::cout << " (made by the next station that opens the table to write)\n";
  }
  std::cout << "index: " << (findings.empty() ? std::string("ok")
                                               : std::to_string(findings.size()) + " problems")
            << "\n";
  return findings.empty() ? 0 : 1;
}

// The memo file's header and every text a record points at, read as the
// files have them.
int check_memo(WorkArea& t) {
  auto dbf = xbase::DbfFile::open(t.path(), false, true);
  if (!dbf.is_ok()) return fail(dbf.status());
  const xbase::DbfHeader& h = dbf.value()->header();
  const bool dbt = h.version == xbase::kDbfVersionDbtMemo;
  std::filesystem::path path(t.path());
  path.replace_extension(dbt ? ".DBT" : ".FPT");
  auto found = xbase::find_table_file(path.string(), dbt ? ".DBT" : ".FPT");
  if (!found.is_ok()) return fail(found.status());
  auto memo = xbase::MemoFile::open(found.value(), dbt ? xbase::MemoFile::Kind::kDbt : xbase::MemoFile::Kind::kFpt,
                                    true);
  if (!memo.is_ok()) return fail(memo.status());
  std::vector<xbase::MemoFile::Reference> refs;
  std::string rec;
  for (uint32_t r = 1; r <= h.record_count; ++r) {
    if (auto st = dbf.value()->read_record(r, rec); !st.is_ok()) return fail(st);
    for (size_t i = 0; i < h.fields.size(); ++i) {
      if (h.fields[i].type != 'M') continue;
      std::string_view field = std::string_view(rec).substr(h.offsets[i], h.fields[i].length);
      refs.push_back({xbase::memo_block(field), r, h.fields[i].name});
    }
  }
  // The memo file is measured after every record is read: a text is
  // written before the record that points at it.
  std::vector<std::string> findings;
  if (auto st = memo.value()->check(refs, &findings); !st.is_ok()) return fail(st);
  for (size_t i = 0; i < findings.size() && i < 20; ++i) std::cerr << "memo: " << findings[i] << "\n";
  std::cout << "memo: " << (findings.empty() ? std::string("ok")
                                              : std::to_string(findings.size()) + " problems")
            << "\n";
  return findings.empty() ? 0 : 1;
}

int cmd_check(WorkArea& t, const xbase::OpenOptions& options) {
  auto count = t.record_count();
  if (!count.is_ok()) return fail(count.status());
  t.set_deleted_visible(true);
  int result = 0;
  std::vector<std::pair<std::string, uint64_t>> leaf_entries;
  if (t.order_count() > 0) result = check_index(t, options, &leaf_entries);
  if (result > 1) return result;
  for (int i = 1; i <= t.order_count(); ++i) {
    uint64_t held = 0;
    for (const auto& [name, n] : leaf_entries) {
      if (name == t.order_info(i)->name) held = n;
    }
    int r = check_tag(t, i, count.value(), held);
    if (r > result) result = r;
  }
  const auto& fields = t.fields();
  if (std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.type == 'M'; })) {
    result = std::max(result, check_memo(t));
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
