#include "generator/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/text.h"
#include "generator/file_io.h"
#include "generator/tools.h"
#include "xbase/io/file_lock.h"
#include "xbase/io/replace_file.h"

namespace generator {

namespace {

constexpr int kLinePad = 11;  // "Opis:" and the continuation lines

struct CodeEntry {
  int code;
  const char* text;  // UTF-8 here, Windows-1250 in the files
};

// Texts as the program has always written them, typos included.
constexpr CodeEntry kErrorCodes[] = {
    {0, "Ok"},
    {1001, "Brak pierwszego parametru przekazywanego do programu"},
    {1002, "Brak drugiego parametru przekazywanego do programu"},
    {1003, "Brak trzeciego parametru przekazywanego do programu"},
    {1004, "Brak czwartego parametru przekazywanego do programu"},
    {1005, "Brak piątego parametru przekazywanego do programu"},
    {1006, "Brak szóstego parametru przekazywanego do programu"},
    {1010, "Niepoprawna strona kodowa"},
    {1011, "Błędna wartość parametru"},
    {1013, "Brak danych"},
    {1017, "Data początkowa okresu późniejsza od daty koncowej"},
    {1018, "Rożne miesiące dat: początkowej i końcowej"},
    {1100, "Nie znaleziono katalogu"},
    {1101, "Nie znaleziono pliku"},
    {1102, "Błąd usuwania pliku"},
    {1103, "Błąd kopiowania pliku"},
    {1104, "Błąd odczytu pliku"},
    {1105, "Błąd zapisu pliku"},
    {1200, "Nieudane połączenie z bazami"},
    {1202, "Niezainicjowane bazy"},
    {1203, "Błąd otwarcia bazy"},
    {1204, "Błąd zapisu do bazy"},
    {1205, "Brak danych w bazie"},
    {1300, "Błąd otwarcia pliku XML"},
    {1301, "Błąd tworzenia węzła XML"},
    {1302, "Błąd zapisu danych do pliku XML"},
    {1304, "Bład odczytu danych z pliku XML"},
    {1305, "Błąd przejścia do węzła"},
    {1306, "Błąd odczytu wartości pola"},
    {1307, "Błąd odczytu argumentów węzła"},
    {1308, "Błąd przejścia do węzła nadrzędnego"},
    {1309, "Błąd zakresu danych"},
};

constexpr int kOtherCode = 9999;
constexpr const char* kOtherText = "Inny błąd";

constexpr CodeEntry kErrCodes[] = {
    {101, "Błąd w trakcie tworzenia loga"},
    {102, "Wyjątek w trakcie zapisu loga"},
    {103, "Błąd w trakcie działania programu"},
};

std::string two(int v) {
  return core::padl(std::to_string(v), 2, '0');
}

// Whether this process can append to the log file `path` (made empty when
// missing): a regular file, no symbolic link.
bool can_append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

int count_lines(std::string_view text) {
  int lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

}  // namespace

LocalTime SystemClock() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// ---------------------------------------------------------------- Terr

Terr::Terr(std::string file_name) : file_name_(std::move(file_name)) {}

std::string Terr::CodeText(int code) {
  for (const CodeEntry& e : kErrCodes) {
    if (e.code == code) return std::to_string(code) + ": " + Win1250(e.text);
  }
  return std::to_string(code) + ": " + Win1250(kOtherText);
}

void Terr::Add(int code, std::string_view text) {
  lines_.push_back(CodeText(code));
  lines_.emplace_back();
  for (std::string& piece : SplitText("|", text)) lines_.push_back(std::move(piece));
}

core::Status Terr::Save() {
  if (lines_.empty() || file_name_.empty()) return core::Status::ok();
  std::string data;
  for (const std::string& line : lines_) {
    data += ConvertCodePageForErrors(line, kStandardWin1250, kStandardCp852);
    data += "\r\n";
  }
  return xbase::replace_file(file_name_, data, kDurable);
}

// ---------------------------------------------------------------- TLogFile

TLogFile::TLogFile(std::string program_name, std::string program_dir, std::string current_dir,
                   Clock clock, const std::string& fallback_dir)
    : program_name_(std::move(program_name)),
      log_dir_(std::move(program_dir) + "logs/"),
      log_name_(program_name_ + ".log"),
      current_dir_(std::move(current_dir)),
      clock_(std::move(clock)) {
  // The error file of an earlier run goes at the start: what this run
  // reports replaces it, and the report of a run that fails while this one
  // works is left alone.
  if (PathExists(err_path())) ::unlink(err_path().c_str());
  if (!IsDirectory(log_dir_)) ::mkdir(log_dir_.c_str(), 0755);
  // A program installed by another user than the one who runs it cannot
  // keep its log beside itself: the log goes to the user's own directory.
  if (!can_append(log_path()) && !fallback_dir.empty() && MakeDirectories(fallback_dir, 0700) &&
      can_append(fallback_dir + log_name_)) {
    log_dir_ = fallback_dir;
  }
  available_ = IsDirectory(log_dir_);
  if (!available_) return;
  const int fd = ::open(log_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::string content;
    if (ReadAll(fd, content)) loaded_lines_ = count_lines(content);
    ::close(fd);
  }
  if (loaded_lines_ == 0) loaded_lines_ = int(HeaderLines().size());
}

std::vector<std::string> TLogFile::HeaderLines() const {
  return {
      "  Raportowanie przebiegu tworzenia dokumentu " + program_name_,
      "",
      "  Program: kervil - generator pliku Kervil",
      "  Wytwórca: zespół programu zazidov",
      "  Adres: biuro rachunkowe korzystające z programu",
      "  Telefon: -",
      "  Faks: -",
      "  E-mail: -",
      "  Strona WWW: -",
      "  Pomoc: dziennik w katalogu logs programu",
      "",
      std::string(80, '='),
  };
}

std::string TLogFile::ErrorText(int code) {
  for (const CodeEntry& e : kErrorCodes) {
    if (e.code == code) return core::padl(std::to_string(code), 4) + ": " + Win1250(e.text);
  }
  return std::to_string(kOtherCode) + ": " + Win1250(kOtherText);
}

void TLogFile::Log(std::string_view operation, int code, std::string_view description,
                   bool separator) {
  if (available_) {
    const LocalTime t = clock_();
    entries_.emplace_back();
    entries_.push_back(two(t.day) + "." + two(t.month) + "." + core::padl(std::to_string(t.year), 4, '0') +
                       " Operacja: " + std::string(operation));
    entries_.push_back(two(t.hour) + ":" + two(t.minute) + ":" + two(t.second) + Win1250("   Błąd: ") +
                       ErrorText(code));
    bool first = true;
    for (const std::string& piece : SplitText("|", description)) {
      entries_.push_back((first ? core::padr("Opis:", kLinePad) : core::space(kLinePad)) + piece);
      first = false;
    }
    if (separator) entries_.push_back(std::string(80, '-'));
  }
  if (first_error_code_ == 0 && code > 0) first_error_code_ = code;
}

std::string TLogFile::err_path() const {
  return current_dir_ + "logs/" + program_name_ + ".ERR";
}

// Appends this run's entries under an exclusive lock: the entries of
// earlier runs are never rewritten, so a write that fails (a full disk, a
// size limit) loses at most this run's entries, and those are taken back
// whole. A symbolic link in the log's place is refused. The lock waits
// while another run holds it, until a stop signal ends the wait: the log
// is then not written.
bool TLogFile::write_log() {
  const std::string path = log_path();
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = xbase::lock_whole_file_wait(fd, xbase::LockMode::kExclusive, path).is_ok();
  struct stat st;
  if (ok) ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    std::string data;
    if (st.st_size == 0) {
      // A new log begins with its header.
      for (const std::string& line : HeaderLines()) data += Win1250(line) + "\r\n";
    } else {
      char last = 0;
      if (::pread(fd, &last, 1, st.st_size - 1) != 1) ok = false;
      if (last != '\n' && last != '\r') data += "\r\n";
    }
    for (const std::string& line : entries_) data += line + "\r\n";
    if (ok && !WriteAll(fd, data)) {
      (void)::ftruncate(fd, st.st_size);
      ok = false;
    }
  }
  if (::close(fd) != 0) ok = false;  // also drops the lock
  return ok;
}

bool TLogFile::Save() {
  const std::string err_dir = current_dir_ + "logs";
  if (!IsDirectory(err_dir)) ::mkdir(err_dir.c_str(), 0755);
  Terr err(err_path());
  if (!available_) {
    err.Add(101, "Plik: " + log_name_);
  } else if (!write_log()) {
    err.Add(102, "Plik: " + log_name_);
  } else if (first_error_code_ > 0) {
    // The log by its real path: the reader of the report is told where to
    // look on this system.
    err.Add(103, Win1250("Błąd nr: ") + ErrorText(first_error_code_) +
                     Win1250("| Opis błędu w pliku: ") + Win1250(log_path()));
  }
  const bool failed = err.Count() > 0;
  if (const core::Status st = err.Save(); !st) {
    std::fprintf(stderr, "kervil: the error file %s could not be written: %s\n", err.file_name().c_str(),
                 st.to_string().c_str());
  }
  return !failed;
}

}  // namespace generator
