#include "generator/xml_writer.h"

#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/ascii.h"
#include "core/hex.h"
#include "generator/file_io.h"
#include "generator/tools.h"

namespace generator {

namespace {

constexpr size_t kFlushAt = 1 << 20;
// The XML file's temporary name part (xbase/io/replace_file.h).
constexpr std::string_view kProgramTempName = "kervil";

bool is_windows_1250(std::string_view encoding) {
  return core::ascii_lower(encoding) == "windows-1250";
}

// Bytes an XML 1.0 document cannot carry: control characters other than
// tab, line feed and carriage return, and in windows-1250 the five bytes
// that code page leaves undefined.
// What each byte needs in content: nothing, an entity, or (a byte the
// document cannot hold) a refusal. Two tables: any encoding and windows-1250.
constexpr unsigned char kPlain = 0, kEscape = 1, kRefuse = 2;

struct ByteClasses {
  unsigned char any[256];
  unsigned char win1250[256];
  ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      unsigned char k = kPlain;
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') k = kRefuse;
      if (c == '&' || c == '<' || c == '>' || c == '\r') k = kEscape;
      any[c] = k;
      win1250[c] = (c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98) ? kRefuse : k;
    }
  }
};

const ByteClasses& byte_classes() {
  static const ByteClasses classes;
  return classes;
}

[[noreturn]] void refuse(unsigned char c, std::string_view text) {
  const char byte = static_cast<char>(c);
  throw XmlError("Znak 0x" + core::hex_encode(std::string_view(&byte, 1)) + " niedozwolony w pliku XML: " +
                 std::string(text));
}

// Refuses bytes the document cannot hold; answers whether any byte needs
// an entity in content.
bool check_bytes(std::string_view text, bool win1250) {
  const unsigned char* table = win1250 ? byte_classes().win1250 : byte_classes().any;
  unsigned char seen = kPlain;
  for (char ch : text) seen |= table[static_cast<unsigned char>(ch)];
  if (seen & kRefuse) {
    for (char ch : text) {
      if (table[static_cast<unsigned char>(ch)] == kRefuse) refuse(static_cast<unsigned char>(ch), text);
    }
  }
  return (seen & kEscape) != 0;
}

// One element or attribute name: letters, digits, "_", "-", "." and one
// prefix ":"; the generator's names are its own constants, so anything else
// is a fault of the program.
void check_name(std::string_view name) {
  bool ok = !name.empty();
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
    ok = ok && allowed;
  }
  if (!ok || (name[0] >= '0' && name[0] <= '9')) {
    throw XmlError("Niepoprawna nazwa w pliku XML: " + std::string(name));
  }
}

}  // namespace

TXML::TXML(std::string file_name, std::string directory, std::string version,
           std::string encoding, std::string result_file_name, NameSupplier next_name)
    : file_name_(std::move(file_name)),
      directory_(std::move(directory)),
      version_(std::move(version)),
      encoding_(encoding.empty() ? std::string("UTF-8") : std::move(encoding)),
      result_file_name_(std::move(result_file_name)),
      next_name_(std::move(next_name)) {
  if (!directory_.empty() && directory_.back() != '/') directory_ += '/';
  win1250_ = is_windows_1250(encoding_);
}

TXML::~TXML() { discard(); }

void TXML::discard() { file_.reset(); }

std::string TXML::EscapeText(std::string_view text) { return escape(text, false); }

std::string TXML::EscapeAttribute(std::string_view text) { return escape(text, true); }

// Content needs "&", "<", ">" and the carriage return (which a reader would
// otherwise turn into a line feed) as entities; attribute values the quote,
// tab and line feed as well, which a reader would otherwise normalise.
std::string TXML::escape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void TXML::ensure_open() {
  if (file_ || write_failed_) return;
  auto begun = xbase::NewFile::begin(directory_, kProgramTempName);
  if (!begun.is_ok()) {
    write_failed_ = true;
    return;
  }
  file_.emplace(std::move(begun.value()));
  buffer_ = "<?xml version=\"" + version_ + "\" encoding=\"" + encoding_ + "\"?>";
}

void TXML::flush_buffer() {
  if (file_ && !write_failed_ && !buffer_.empty()) {
    if (!file_->write(buffer_)) write_failed_ = true;
  }
  buffer_.clear();
}

void TXML::write_attributes(std::string_view attributes) {
  if (attributes.empty()) return;
  for (const std::string& piece : SplitText("|", attributes)) {
    if (piece.empty()) continue;
    const size_t caret = piece.find('^');
    const std::string_view name = std::string_view(piece).substr(0, caret);
    const std::string_view value =
        caret == std::string::npos ? std::string_view() : std::string_view(piece).substr(caret + 1);
    check_name(name);
    (void)check_bytes(value, win1250_);
    buffer_ += ' ';
    buffer_ += name;
    buffer_ += "=\"";
    buffer_ += EscapeAttribute(value);
    buffer_ += '"';
  }
}

bool TXML::OpenElement(std::string_view name, std::string_view attributes) {
  check_name(name);
  if (stack_.empty() && has_root_) throw XmlError(Win1250("Drugi element główny: ") + std::string(name));
  ensure_open();
  write_indent(stack_.size());
  buffer_ += '<';
  buffer_ += name;
  write_attributes(attributes);
  buffer_ += '>';
  has_root_ = true;
  stack_.emplace_back(name);
  if (buffer_.size() >= kFlushAt) flush_buffer();
  return true;
}

bool TXML::AddElement(std::string_view name, std::string_view text, std::string_view attributes) {
  check_name(name);
  if (stack_.empty()) throw XmlError(Win1250("Element poza elementem głównym: ") + std::string(name));
  const bool escape = check_bytes(text, win1250_);
  write_indent(stack_.size());
  buffer_ += '<';
  buffer_ += name;
  write_attributes(attributes);
  if (text.empty()) {
    buffer_ += "/>";
  } else {
    buffer_ += '>';
    if (escape) {
      buffer_ += EscapeText(text);
    } else {
      buffer_ += text;
    }
    buffer_ += "</";
    buffer_ += name;
    buffer_ += '>';
  }
  if (buffer_.size() >= kFlushAt) flush_buffer();
  return true;
}

void TXML::write_indent(size_t depth) {
  static const std::string kIndent = "\n" + std::string(64, ' ');
  const size_t spaces = depth * 2;
  if (spaces + 1 <= kIndent.size()) {
    buffer_.append(kIndent, 0, spaces + 1);
  } else {
    buffer_ += '\n';
    buffer_.append(spaces, ' ');
  }
}

bool TXML::CloseElement() {
  if (stack_.empty()) return false;
  write_indent(stack_.size() - 1);
  buffer_ += "</";
  buffer_ += stack_.back();
  buffer_ += '>';
  stack_.pop_back();
  return true;
}

bool TXML::Save() {
  if (!has_root_) return false;
  while (!stack_.empty()) CloseElement();
  buffer_ += '\n';
  flush_buffer();
  if (!file_ || write_failed_) {
    discard();
    return false;
  }
  // The file takes its name without replacing a file that exists: another
  // run may have taken the name since it was chosen.
  bool placed = false;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const core::Result<bool> done = file_->place(file_name_, kDurable);
    if (!done.is_ok()) break;
    placed = done.value();
    if (placed || !next_name_) break;
    std::string next = next_name_(file_name_);
    if (next.empty() || next == file_name_) break;
    file_name_ = std::move(next);
  }
  discard();
  return placed && xbase::replace_file(result_file_name_, directory_ + file_name_ + "\r\n", kDurable);
}

}  // namespace generator
