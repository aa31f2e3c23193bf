/*
 * Saves and loads named, typed values as a line-oriented text file. save_memvars formats each
 * non-nil value whose name matches the prefix and counts them into the closing #END line. It then
 * replaces the file by writing a temporary file, syncing it and renaming it over the old one.
 * load_memvars reads the whole file into memory, checks the magic line, parses each NAME TYPE
 * VALUE line, and requires the #END count to match the values read. append_escaped and unescape
 * are inverses for text values.
 */
#include "xbase/table/memvar.h"
#include "xbase/io/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/ascii.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/hex.h"
#include "core/paths.h"

namespace xbase {

namespace {

using core::Status;

// Compared with the whole first line, so any other version text is rejected.
constexpr std::string_view kMagic = "ZZMEM 1";
// Starts with a byte no name may hold, so it never reads as a value line.
constexpr std::string_view kEnd = "#END ";
constexpr size_t kMaxName = 64;
// Far above any real parameter file; a larger file is not one of ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

using core::ascii_iequal;

// An empty prefix matches every name.
bool has_prefix(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && ascii_iequal(name.substr(0, prefix.size()), prefix);
}

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

// Control bytes, DEL and the backslash are written as \x with two hex digits; a tab becomes \x09.
// Because of this, every backslash in a saved value starts an escape that unescape can read.
void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      out += "\\x";
      out += core::hex_encode(std::string_view(&ch, 1));
    } else {
      out += ch;
    }
  }
}

// Accepts a backslash only as \x followed by two hex digits. Any other backslash makes the whole
// value invalid.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The escape needs three more bytes inside the text. "\x4" at the end of a value is rejected.
    if (i + 3 >= text.size()) return std::nullopt;
    if (text[i + 1] != 'x') return std::nullopt;
    int hi = core::hex_digit(text[i + 2]);
    int lo = core::hex_digit(text[i + 3]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 3;
  }
  return out;
}

// Loops because write may take only part of the data, and a call interrupted by a signal is
// retried.
Status write_all(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::system_error("writing " + path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::ok();
}

Status corrupt(const std::string& path, size_t line, const std::string& what) {
  return Status::corruption("memory-variable file " + path + ", line " + std::to_string(line) +
                            ": " + what);
}

}  // namespace

core::Status save_memvars(const std::string& path, const std::vector<MemVar>& vars,
                          std::string_view prefix) {
  std::string text(kMagic);
  text += '\n';
  size_t count = 0;
  for (const MemVar& v : vars) {
    // Nil values and names outside the prefix are skipped before the name check, so a bad name is
    // an error only for a value that would be saved.
    if (v.value.is_nil() || !has_prefix(v.name, prefix)) continue;
    if (!valid_name(v.name)) {
      return Status::invalid("memory variable name \"" + v.name + "\" cannot be saved");
    }
    text += v.name;
    switch (v.value.type()) {
      case ValueType::kChar:
        text += " C ";
        append_escaped(text, v.value.as_char());
        break;
      case ValueType::kNumeric:
        text += " N ";
        text += v.value.as_numeric().to_string();
        break;
      case ValueType::kDate:
        text += " D ";
        // The empty date is written as nothing after "D ", which load reads back as the empty
        // date.
        if (!v.value.as_date().is_empty()) text += v.value.as_date().dtos();
        break;
      case ValueType::kLogical:
        text += v.value.as_logical() ? " L T" : " L F";
        break;
      case ValueType::kNil:
        break;
    }
    text += '\n';
    ++count;
  }
  text += std::string(kEnd) + std::to_string(count) + "\n";

  // The process id keeps two processes that save the same path from sharing one temporary file.
  // The file sits in the target's directory because rename replaces a file only within one file
  // system.
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  int fd = env().open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::system_error("creating " + temp, errno);
  Status st = write_all(fd, text, temp);
  // Each step runs only after all earlier ones succeeded. close always runs, but its failure is
  // kept only when nothing failed before it.
  if (st && env().sync(fd, false) != 0) st = Status::system_error("flushing " + temp, errno);
  if (env().close(fd) != 0 && st) st = Status::system_error("closing " + temp, errno);
  if (st && env().rename(temp.c_str(), path.c_str()) != 0) {
    st = Status::system_error("replacing " + path, errno);
  }
  // On any failure the temporary file is removed and the file at path stays as it was.
  if (!st) {
    env().unlink(temp.c_str());
    return st;
  }
  // Make the rename itself durable.
  int dir = env().open(core::directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    env().sync(dir, false);
    env().close(dir);
  }
  return Status::ok();
}

core::Result<std::vector<MemVar>> load_memvars(const std::string& path) {
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::not_found("no memory-variable file " + path);
    return Status::system_error("opening " + path, errno);
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Status st = Status::system_error("reading " + path, errno);
      env().close(fd);
      return st;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The size is checked after each read, so a file far larger than the cap stops being read at
    // about 16 MiB.
    if (data.size() > static_cast<size_t>(kMaxFileSize)) {
      env().close(fd);
      return Status::corruption("memory-variable file " + path + " is too large");
    }
  }
  env().close(fd);

  std::vector<MemVar> out;
  std::string_view rest(data);
  size_t line_no = 0;
  bool ended = false;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    // Every line, the last one included, must end with a newline. A missing final newline is taken
    // as a file cut short.
    if (nl == std::string_view::npos) return corrupt(path, line_no + 1, "line without its end");
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    ++line_no;
    // Nothing may follow the #END line, not even an empty line.
    if (ended) return corrupt(path, line_no, "text after #END");
    if (line_no == 1) {
      if (line != kMagic) return corrupt(path, 1, "not a memory-variable file of this layout");
      continue;
    }
    if (line.substr(0, kEnd.size()) == kEnd) {
      std::string_view count = line.substr(kEnd.size());
      // The count must be exactly the decimal text of the number of values read. "#END 3" passes
      // after three values, but "#END 03" or a trailing blank fails.
      if (count != std::to_string(out.size())) {
        return corrupt(path, line_no, "#END count does not match the values");
      }
      ended = true;
      continue;
    }
    size_t sp1 = line.find(' ');
    // The type is one character between single blanks. In "RATE N 3.5", sp1 is 4, the type is at 5
    // and the value starts at 7. "RATE N" is too short, and "RATE N " gives an empty value.
    if (sp1 == std::string_view::npos || line.size() < sp1 + 3 || line[sp1 + 2] != ' ') {
      return corrupt(path, line_no, "expected NAME TYPE VALUE");
    }
    std::string_view name = line.substr(0, sp1);
    char type = line[sp1 + 1];
    std::string_view value = line.substr(sp1 + 3);
    if (!valid_name(name)) return corrupt(path, line_no, "bad name");
    MemVar v;
    v.name = std::string(name);
    switch (type) {
      case 'C': {
        auto text = unescape(value);
        if (!text) return corrupt(path, line_no, "bad escape in text");
        v.value = Value(std::move(*text));
        break;
      }
      case 'N': {
        // An empty value or one containing a blank is refused, in addition to whatever
        // Decimal::parse rejects.
        auto n = value.empty() ? std::nullopt : core::Decimal::parse(value);
        if (!n || value.find(' ') != std::string_view::npos) {
          return corrupt(path, line_no, "bad number");
        }
        v.value = Value(*n);
        break;
      }
      case 'D': {
        if (value.empty()) {
          v.value = Value(core::Date());
          break;
        }
        core::Date d = core::Date::from_dtos(value);
        // A date must be eight characters that come back unchanged through from_dtos and dtos. Any
        // text that does not round-trip is refused.
        if (value.size() != 8 || d.is_empty() || d.dtos() != value) {
          return corrupt(path, line_no, "bad date");
        }
        v.value = Value(d);
        break;
      }
      case 'L':
        if (value != "T" && value != "F") return corrupt(path, line_no, "bad logical");
        v.value = Value(value == "T");
        break;
      default:
        return corrupt(path, line_no, std::string("unknown type '") + type + "'");
    }
    out.push_back(std::move(v));
  }
  // A file with no bytes at all is reported as corrupt, not as missing.
  if (line_no == 0) return corrupt(path, 1, "empty file");
  if (!ended) return corrupt(path, line_no, "no #END line (file cut short)");
  return out;
}

// When names differ only in case, the first match in vector order wins.
const MemVar* find_memvar(const std::vector<MemVar>& vars, std::string_view name) {
  for (const MemVar& v : vars) {
    if (ascii_iequal(v.name, name)) return &v;
  }
  return nullptr;
}

}  // namespace xbase
