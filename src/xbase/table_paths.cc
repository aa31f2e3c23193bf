// The files beside a table, found or named in any letter case, and
// creating a table with its memo file.
#include "xbase/table_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ascii.h"
#include "core/file_lookup.h"
#include "xbase/dbf_file.h"
#include "xbase/dbf_io.h"
#include "xbase/env.h"
#include "xbase/journal.h"
#include "xbase/memo.h"
#include "xbase/work_area.h"

namespace xbase {
namespace {

// Only regular files count, so a directory with the table's name is not found.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace table_paths {

// dir keeps its trailing slash, so dir + stem + ext rebuilds the path: "data/Sales.dbf" gives
// "data/", "Sales" and ".dbf". A leading dot, as in ".hidden", stays in the stem.
PathParts split_path(const std::string& path) {
  PathParts p;
  size_t slash = path.rfind('/');
  std::string name = path;
  if (slash != std::string::npos) {
    p.dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    p.stem = name;
  } else {
    p.stem = name.substr(0, dot);
    p.ext = name.substr(dot);
  }
  return p;
}

// The sibling file of a table with another extension, found
// case-insensitively; "" when there is none.
std::string find_sibling(const PathParts& table, std::string_view ext) {
  auto found = find_table_file(table.dir + table.stem + std::string(ext), ext);
  // Any failed lookup, not only a missing file, gives an empty name.
  return found.is_ok() ? found.value() : std::string();
}

// The extension to give a new sibling file: upper case beside an upper
// case table name.
std::string new_sibling(const PathParts& table, std::string_view ext) {
  // Upper case applies only when the table has an all-upper-case extension. "SALES.DBF" gets
  // ".FPT", while "sales.dbf" or an extensionless "Sales" keep ext as passed.
  bool upper = !table.ext.empty() && table.ext == core::ascii_upper(table.ext);
  return table.dir + table.stem + (upper ? core::ascii_upper(ext) : std::string(ext));
}

core::Status erase_file(const std::string& path) {
  // A file that is already missing counts as erased.
  if (env().unlink(path.c_str()) != 0 && errno != ENOENT) {
    return core::Status::io(errno_text(("erase " + path).c_str()));
  }
  return core::Status::ok();
}

}  // namespace table_paths

using table_paths::PathParts;
using table_paths::split_path;
using table_paths::find_sibling;
using table_paths::new_sibling;
using table_paths::erase_file;

// ---------------------------------------------------------------- files

core::Result<std::string> find_table_file(const std::string& path, std::string_view default_ext) {
  PathParts p = split_path(path);
  // default_ext is used only when the path has no extension of its own.
  std::string name = p.stem + (p.ext.empty() ? std::string(default_ext) : p.ext);
  std::string full = p.dir + name;
  // The exact spelling is tried first. Otherwise the first name from the directory that matches
  // ignoring case and is a regular file is used.
  if (file_exists(full)) return full;
  auto names = core::names_ignoring_case(p.dir, name);
  if (!names) return names.status();
  for (const std::string& n : names.value()) {
    if (file_exists(p.dir + n)) return p.dir + n;
  }
  return core::Status::not_found("file " + full + " not found");
}

core::Status create_table(const std::string& path, const std::vector<FieldDef>& fields,
                          const CreateOptions& options) {
  DbfHeader h;
  h.fields = fields;
  if (auto st = layout_dbf_header(h); !st.is_ok()) return st;
  h.version = h.has_memo() ? kDbfVersionFptMemo : kDbfVersionPlain;
  h.code_page_mark = code_page_mark(options.code_page);
  h.last_update = core::Date::today();
  auto bytes = build_dbf_header(h);
  if (!bytes.is_ok()) return bytes.status();
  std::string data = bytes.value();
  data.push_back(kDbfEofByte);

  PathParts p = split_path(path);
  if (p.ext.empty()) p.ext = ".DBF";
  std::string target = p.dir + p.stem + p.ext;
  // An existing file of another case is the same table.
  if (auto existing = find_table_file(target); existing.is_ok()) target = existing.value();
  if (!options.overwrite && file_exists(target)) {
    return core::Status::exists("table " + target + " exists");
  }
  // 0666 less the umask: the office's group shares the tables.
  int fd = env().open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return core::Status::io(errno_text(("create " + target).c_str()));
  // The open does not truncate. The file is emptied only after the exclusive lock is held, so a
  // table another process has locked is refused at once and left intact.
  if (env().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    env().close(fd);
    return core::Status::locked("table " + target + " is in use");
  }
  core::Status st;
  if (env().truncate(fd, 0) != 0) st = core::Status::io(errno_text("truncate"));
  // The file gets the header followed by the end-of-file byte, and no records.
  if (st.is_ok()) st = write_all(fd, 0, data);
  env().close(fd);
  if (!st.is_ok()) return st;
  PathParts t = split_path(target);
  // A .cdx beside the target would belong to the table just replaced, so it is erased.
  if (std::string old = find_sibling(t, ".cdx"); !old.empty()) {
    if (auto e = erase_file(old); !e.is_ok()) return e;
  }
  if (h.has_memo()) {
    std::string memo = find_sibling(t, ".fpt");
    // An existing .fpt in any letter case is reused by name and recreated empty. Otherwise a new
    // name follows the table's case.
    if (memo.empty()) memo = new_sibling(t, ".fpt");
    return MemoFile::create_fpt(memo);
  }
  return core::Status::ok();
}

}  // namespace xbase
