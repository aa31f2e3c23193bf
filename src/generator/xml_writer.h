// The generator's XML writer: builds one document top-down with a stack of
// open elements and streams it to a temporary file beside the target, so
// memory does not grow with the document. Save closes what is still open,
// gives the file, on the disk, its name without ever replacing an existing
// file, and writes the result file naming it (xbase/io/replace_file.h; the
// directories are synced too: kervil cannot know whether the office asks
// for synced commits, and a run writes only these two files).
//
// Names and texts arrive as bytes in the document's encoding (the generator
// uses windows-1250); the writer escapes markup characters. A byte that the
// document cannot hold (a control character, or a byte that windows-1250
// leaves undefined) throws XmlError.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generator/run_error.h"
#include "xbase/io/replace_file.h"

namespace generator {

class XmlError : public RunError {
 public:
  using RunError::RunError;
};

class TXML {
 public:
  // Gives another free file name in the same directory when the chosen one
  // has meanwhile been taken; an empty answer gives up.
  using NameSupplier = std::function<std::string(const std::string& taken)>;

  // `directory` gets "/" appended when it is not empty and lacks one. An
  // empty encoding means "UTF-8".
  TXML(std::string file_name, std::string directory, std::string version, std::string encoding,
       std::string result_file_name, NameSupplier next_name = {});
  ~TXML();
  TXML(const TXML&) = delete;
  TXML& operator=(const TXML&) = delete;

  // Attribute lists are "name^value" pairs joined by "|".
  bool OpenElement(std::string_view name, std::string_view attributes);
  bool AddElement(std::string_view name, std::string_view text, std::string_view attributes);
  bool CloseElement();
  // Writes the file and then the result file; true only when both are on
  // the disk.
  bool Save();

  const std::string& file_name() const { return file_name_; }
  const std::string& directory() const { return directory_; }

  // Escaping helpers (exposed for tests).
  static std::string EscapeText(std::string_view text);
  static std::string EscapeAttribute(std::string_view text);

 private:
  void ensure_open();
  void write_attributes(std::string_view attributes);
  void write_indent(size_t depth);
  static std::string escape(std::string_view text, bool attribute);
  void flush_buffer();
  void discard();

  std::string file_name_;
  std::string directory_;
  std::string version_;
  std::string encoding_;
  std::string result_file_name_;
  NameSupplier next_name_;
  std::vector<std::string> stack_;
  bool has_root_ = false;
  std::optional<xbase::NewFile> file_;
  std::string buffer_;
  bool write_failed_ = false;
  bool win1250_ = false;  // the encoding is windows-1250
};

}  // namespace generator
