// The INI writer: a document of sections and keys built in memory and
// written to its file in one step.
//
//   IniDocument ini = CREATEINIFILE(dir + "zazidov.ini");
//   WRITEINI(ini, "Deklaracja", "wzor", "1");
//   WRITEININUMERIC(ini, "Przychod", "Suma", total);
//   if (ok) UPDATEINIFILE(ini);
//   DESTROYINIFILE(ini);
//
// The file receives the document only through UPDATEINIFILE, which replaces
// any file of that name as a whole (never a merge) and atomically: a reader
// sees the old file or the new one, and a success means the new file is on
// the disk. Sections are written in the order of
// their first value, keys in the order of their first setting; setting a
// key again (names compared ignoring ASCII case) replaces its value in
// place.
//
// File format: "[Section]" lines and "key=value" lines, a blank line between
// sections, lines ended by CR LF, as Windows programs read INI files. Texts
// are the program's single-byte texts, written in Windows-1250 (converted
// from the code page given at creation). Numbers are plain decimal text with
// a point and the value's own decimals: an amount with two decimals is
// "150.00", a negative one "-1.50".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "core/decimal.h"
#include "core/status.h"
#include "xbase/io/commit_options.h"

namespace xtarnvik {

class IniDocument {
 public:
  IniDocument() = default;
  IniDocument(std::string path, core::CodePage cp) : path_(std::move(path)), cp_(cp), live_(true) {}

  const std::string& path() const { return path_; }
  bool live() const { return live_; }
  void set(std::string_view section, std::string_view key, std::string value);
  // The file's text (Windows-1250, CR LF).
  std::string text() const;
  void clear();

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  std::string path_;
  core::CodePage cp_ = core::CodePage::kWin1250;
  bool live_ = false;
  std::vector<Section> sections_;
};

// Starts the document of `file` (a path text); `cp` is the code page of the
// texts that will be written into it.
IniDocument CREATEINIFILE(std::string_view file, core::CodePage cp = core::CodePage::kWin1250);
void WRITEINI(IniDocument& ini, std::string_view section, std::string_view key, std::string_view text);
void WRITEININUMERIC(IniDocument& ini, std::string_view section, std::string_view key,
                     const core::Decimal& number);
void WRITEININUMERIC(IniDocument& ini, std::string_view section, std::string_view key, int64_t number);
// A number with a fixed count of decimals ("150.00" for 150 and 2).
void WRITEININUMERIC(IniDocument& ini, std::string_view section, std::string_view key,
                     const core::Decimal& number, int decimals);
// Writes the document to its file (xbase/io/replace_file.h; `commits`: the
// office's, whose synced commits also sync the directory). The status tells
// why it could not.
core::Status UPDATEINIFILE(IniDocument& ini, const xbase::CommitOptions& commits);
// Releases the document; nothing more is written.
void DESTROYINIFILE(IniDocument& ini);

}  // namespace xtarnvik
