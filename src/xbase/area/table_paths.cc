// The files beside a table, found or named in any letter case, and
// creating a table with its memo file.
#include "xbase/area/table_paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ascii.h"
#include "core/file_lookup.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/io/env.h"
#include "xbase/table/dbf_file.h"
#include "xbase/table/memo.h"

namespace xbase {
namespace {

// Only a regular file counts, so a directory that happens to carry the table's name is never taken
// for one of its files.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An extension as this system writes it beside a table: upper case beside
// an upper case extension.
std::string ext_as_written(const table_paths::PathParts& table, std::string_view ext) {
  // Example: beside "ORD.DBF" the extension ".cdx" becomes ".CDX"; beside "ord.Dbf" or a name with
  // no extension it stays as asked.
  const bool upper = !table.ext.empty() && table.ext == core::ascii_upper(table.ext);
  return upper ? core::ascii_upper(ext) : std::string(ext);
}

}  // namespace

namespace table_paths {

// Example: "/d/ord.x.dbf" gives dir "/d/", stem "ord.x", ext ".dbf"; a name whose only dot leads,
// as ".rc", is all stem with no extension.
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

core::Result<std::string> TableFiles::find(std::string_view ext) {
  const std::string asked = table_.stem + std::string(ext);
  std::vector<std::string> tried;
  // For stem "ORD" beside ".DBF", asking ".cdx" tries "ORD.CDX" then "ORD.cdx"; the third guess
  // repeats the first and is skipped, so no name is looked up twice.
  for (std::string name : {table_.stem + ext_as_written(table_, ext), asked, core::ascii_upper(asked)}) {
    if (std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
    if (file_exists(table_.dir + name)) return table_.dir + name;
    tried.push_back(std::move(name));
  }
  // The directory is read at most once per TableFiles; only entries whose first stem-length
  // characters match the stem in any case are kept, so later lookups search a short list.
  if (!listed_) {
    auto names = env().directory_names(table_.dir);
    if (names) {
      std::vector<std::string> of_stem;
      for (std::string& n : names.value()) {
        if (core::ascii_iequal(std::string_view(n).substr(0, table_.stem.size()), table_.stem))
          of_stem.push_back(std::move(n));
      }
      names = std::move(of_stem);
    }
    listed_ = std::move(names);
  }
  // A directory that could not be read keeps failing every later find of this TableFiles with the
  // same error.
  if (!*listed_) return listed_->status();
  // A listed name is checked again, because the listing also holds directories and a file may have
  // gone since it was read.
  for (const std::string& n : core::names_ignoring_case(listed_->value(), asked)) {
    if (file_exists(table_.dir + n)) return table_.dir + n;
  }
  return core::Status::not_found("file " + table_.dir + asked + " not found");
}

// Not found and a directory that cannot be read both give "".
std::string find_sibling(const PathParts& table, std::string_view ext) {
  auto found = TableFiles(table).find(ext);
  return found.is_ok() ? found.value() : std::string();
}

// The extension to give a new sibling file: upper case beside an upper
// case table name.
std::string new_sibling(const PathParts& table, std::string_view ext) {
  return table.dir + table.stem + ext_as_written(table, ext);
}

// A file that is already gone is no failure, so erasing twice is ok.
core::Status erase_file(const std::string& path) {
  if (env().unlink(path.c_str()) != 0 && errno != ENOENT) {
    return core::Status::system_error("erase " + path, errno);
  }
  return core::Status::ok();
}

}  // namespace table_paths

using table_paths::PathParts;
using table_paths::split_path;
using table_paths::TableFiles;
using table_paths::new_sibling;
using table_paths::erase_file;

// ---------------------------------------------------------------- files

core::Result<std::string> find_table_file(const std::string& path, std::string_view default_ext) {
  return TableFiles(path).table(default_ext);
}

core::Status create_table(const std::string& path, const std::vector<FieldDef>& fields,
                          const CreateOptions& options) {
  DbfHeader h;
  h.fields = fields;
  if (auto st = layout_dbf_header(h); !st.is_ok()) return st;
  // The version tells readers whether an FPT memo file belongs to the table.
  h.version = h.has_memo() ? kDbfVersionFptMemo : kDbfVersionPlain;
  h.code_page_mark = code_page_mark(options.code_page);
  h.last_update = core::Date::today();
  auto bytes = build_dbf_header(h);
  if (!bytes.is_ok()) return bytes.status();
  std::string data = bytes.value();
  data.push_back(kDbfEofByte);

  PathParts p = split_path(path);
  // A path with no extension makes a ".DBF" table.
  if (p.ext.empty()) p.ext = ".DBF";
  std::string target = p.dir + p.stem + p.ext;
  // An existing file of another case is the same table, and so are its
  // index and memo files.
  TableFiles files(p);
  // An existing table named in another letter case is overwritten in place rather than joined by a
  // second file.
  if (auto existing = files.find(p.ext); existing.is_ok()) target = existing.value();
  if (!options.overwrite && file_exists(target)) {
    return core::Status::exists("table " + target + " exists");
  }
  // 0666 less the umask: the office's group shares the tables.
  int fd = env().open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return core::Status::system_error("create " + target, errno);
  // The lock is taken before truncating, so a table that is open elsewhere is reported locked and
  // keeps its data.
  if (env().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    env().close(fd);
    return core::Status::locked("table " + target + " is in use");
  }
  core::Status st;
  if (env().truncate(fd, 0) != 0) st = core::Status::system_error("truncate", errno);
  if (st.is_ok()) st = write_all(fd, 0, data);
  env().close(fd);
  if (!st.is_ok()) return st;
  // Any index file left beside the table of this name is removed once the new table is written.
  if (auto old = files.find(".cdx"); old.is_ok()) {
    if (auto e = erase_file(old.value()); !e.is_ok()) return e;
  }
  if (h.has_memo()) {
    auto memo = files.find(".fpt");
    // An existing memo file of any case is reused; otherwise it is named after the target, in the
    // target's case.
    return MemoFile::create_fpt(memo.is_ok() ? memo.value() : new_sibling(split_path(target), ".fpt"));
  }
  return core::Status::ok();
}

}  // namespace xbase
