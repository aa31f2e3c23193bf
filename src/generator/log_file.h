// The generator's run log and its error file.
//
// The log keeps the entries of every run in one text file in Windows-1250,
// "logs/Kervil.log" below the program's own directory, lines ended by CR LF,
// never shortened. Where this process cannot append to that file (the
// program was installed by another user), the log is kept in a directory
// of the user's own instead, when the caller names one. This run's entries are held in memory and appended at
// the end of the run under an exclusive lock, so two runs ending at once
// both keep their entries.
//
// The error file "logs/Kervil.ERR" below the current directory is the run's
// failure report to its caller: the file of an earlier run is removed when
// the run starts, and a new one is written (CP852 letters) when this run
// logged a code above 0 or the log could not be kept or written.
//
// Every text handed to Log is Windows-1250 bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "generator/jpk_tools.h"

namespace generator {

using Clock = std::function<LocalTime()>;
// The machine's local clock.
LocalTime SystemClock();

inline constexpr const char* kProgramName = "Kervil";

class Terr {
 public:
  explicit Terr(std::string file_name);
  void Add(int code, std::string_view text);
  int Count() const { return int(lines_.size()); }
  // Writes the lines, Windows-1250 letters turned into CP852 letters, when
  // there are lines, as a file replaced whole (xbase/io/replace_file.h; a
  // symbolic link of its name is replaced, never followed).
  core::Status Save();
  static std::string CodeText(int code);
  const std::string& file_name() const { return file_name_; }

 private:
  std::string file_name_;
  std::vector<std::string> lines_;
};

class TLogFile {
 public:
  // `program_dir` and `current_dir` end with "/" (or are empty for the
  // process's current directory); `fallback_dir` ("" for none, else ending
  // with "/") is made when missing and takes the log where "logs/" of
  // `program_dir` cannot.
  TLogFile(std::string program_name, std::string program_dir, std::string current_dir,
           Clock clock = SystemClock, const std::string& fallback_dir = {});

  void Log(std::string_view operation, int code, std::string_view description, bool separator);
  int Count() const { return loaded_lines_ + int(entries_.size()); }
  static std::string ErrorText(int code);
  // Writes the log and, after a failure, the error file. Answers true when
  // the run went well (no error report), false otherwise. An error file
  // that cannot be written is told on standard error, the one place left.
  bool Save();

  bool available() const { return available_; }
  int first_error_code() const { return first_error_code_; }
  std::string log_path() const { return log_dir_ + log_name_; }
  std::string err_path() const;
  // The header lines a new log file begins with.
  std::vector<std::string> HeaderLines() const;

 private:
  bool write_log();

  std::string program_name_;
  std::string log_dir_;
  std::string log_name_;
  std::string current_dir_;
  Clock clock_;
  bool available_ = false;
  int loaded_lines_ = 0;
  int first_error_code_ = 0;
  std::vector<std::string> entries_;
};

}  // namespace generator
