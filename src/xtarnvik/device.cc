#include "xtarnvik/device.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/paths.h"
#include "core/text.h"
#include "xbase/io/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/frames.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/settings_messages.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/viewer.h"
#include "xtarnvik/windows.h"

extern char** environ;

namespace xtarnvik {

namespace {

constexpr int kTitleLines = 6;

class NullSink : public DeviceSink {
 public:
  void line(std::string_view) override {}
  void page_break() override {}
  core::Status finish(BaseContext&) override { return core::Status::ok(); }
};

class ScreenSink : public DeviceSink {
 public:
  ScreenSink(std::string title, core::CodePage cp) : title_(std::move(title)), frames_(cp) {}
  void line(std::string_view text) override {
    lines_.emplace_back(text);
    if (frames_.clash()) masks_.push_back(frames_.frames(text));
  }
  void page_break() override {
    lines_.emplace_back();
    if (frames_.clash()) masks_.emplace_back();
    frames_.new_page();
  }
  core::Status finish(BaseContext& ctx) override {
    view_lines(ctx, lines_, title_, masks_);
    return core::Status::ok();
  }

 private:
  std::string title_;
  FrameReader frames_;
  std::vector<std::string> lines_;
  std::vector<std::vector<bool>> masks_;  // frame positions per line (Windows-1250)
};

// Writes the printout page by page into a new file of the reports
// directory begun with its first page, so that a printout of any length
// holds one page in memory; at the end the file, on the disk, takes the
// first free name (xbase/io/replace_file.h). A write that fails removes the
// file at once; the rest of the printout is dropped and the failure is told
// when the output is closed.
class FileSink : public DeviceSink {
 public:
  FileSink(std::string path_text, core::CodePage cp, const xbase::CommitOptions& commits)
      : path_(std::move(path_text)), utf8_(cp), commits_(commits) {}
  // Closed before finish (a run that ended early): no partial file stays
  // (the new file removes itself).
  ~FileSink() override = default;
  void line(std::string_view text) override {
    if (!failure_.is_ok()) return;
    page_ += utf8_.convert(text);
    page_ += '\n';
  }
  void page_break() override {
    if (!failure_.is_ok()) return;
    page_ += '\f';
    utf8_.new_page();
    write_page();
  }
  core::Status finish(BaseContext& ctx) override {
    write_page();
    if (failure_.is_ok()) place();
    if (!failure_.is_ok()) return failure_;
    KOM3(ctx, std::vector<std::string>{"Wydruk zapisano w pliku:", written_}, 0, 0, 5);
    return core::Status::ok();
  }
  std::string file() const override { return written_; }

 private:
  // Sends the page held so far to the file, beginning the file first.
  void write_page() {
    if (!failure_.is_ok()) return;
    if (!file_) {
      if (!MAKEPATH(reports_dir())) {
        failure_ = core::Status::io("Nie mox`na utworzyc` katalogu " + xmerlo::host_path(reports_dir()));
        return;
      }
      dir_host_ = xmerlo::find_existing(reports_dir());
      if (!dir_host_.ends_with('/')) dir_host_ += '/';
      auto begun = xbase::NewFile::begin(dir_host_, base_name());
      if (!begun.is_ok()) {
        failure_ = core::Status::io("Nie mox`na utworzyc` pliku " + dir_host_ + base_name() + ": " +
                                    reason(begun.status()));
        return;
      }
      file_.emplace(std::move(begun.value()));
    }
    if (core::Status st = file_->write(page_); !st) abandon(write_error(st));
    page_.clear();
  }

  // The printout's name without ".txt".
  std::string base_name() const {
    std::string name = path_.substr(path_.find_last_of("\\/") + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) name.resize(name.size() - 4);
    return name;
  }

  // Gives the file the first free name of "<base>.txt", "<base>_2.txt",
  // ...: it never replaces a file, so two stations that print at once take
  // two names.
  void place() {
    const std::string name = base_name();
    for (int n = 1; n < 10000; ++n) {
      const std::string candidate = name + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".txt";
      // A name taken in another letter case counts as taken too.
      const std::string existing = xmerlo::find_existing(reports_dir() + candidate);
      if (existing != dir_host_ + candidate && ::access(existing.c_str(), F_OK) == 0) continue;
      const core::Result<bool> placed = file_->place(candidate, commits_);
      if (!placed.is_ok()) return abandon(write_error(placed.status()));
      if (placed.value()) {
        written_ = dir_host_ + candidate;
        return;
      }
    }
    abandon(core::Status::io("Brak wolnej nazwy pliku dla " + xmerlo::host_path(path_)));
  }

  // Removes the partial file; `told` is told at finish.
  void abandon(core::Status told) {
    if (file_) file_->discard();
    failure_ = std::move(told);
    page_.clear();
    page_.shrink_to_fit();
  }
  // The failure of a write or of the file's placing, told with its cause.
  core::Status write_error(const core::Status& why) const {
    return core::Status::io("Nie mox`na zapisac` pliku " + dir_host_ + base_name() + ".txt: " + reason(why));
  }

  std::string path_;
  std::string dir_host_;  // the reports directory, ending with "/"
  std::optional<xbase::NewFile> file_;
  std::string written_;   // the file once complete
  Utf8Converter utf8_;
  xbase::CommitOptions commits_;
  std::string page_;      // the page under way
  core::Status failure_;
};

class PrinterSink : public DeviceSink {
 public:
  explicit PrinterSink(std::string printer) : printer_(std::move(printer)) {}
  void line(std::string_view text) override {
    content_ += text;
    content_ += "\r\n";
  }
  void page_break() override { content_ += '\f'; }
  core::Status finish(BaseContext&) override {
    if (content_.empty()) return core::Status::ok();
    content_ += '\f';  // eject the last page
    // lp is given the spool file's absolute path.
    std::string tmpl = core::with_slash(core::temp_directory()) + "zazidov_lp_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      const int e = errno;
      return core::Status::io("nie mox`na przygotowac` wydruku dla drukarki: " + system_error(e));
    }
    ::close(fd);
    const std::string spool(name.data());
    core::Status st = xbase::replace_file(spool, content_, xbase::CommitOptions{});
    if (st.is_ok()) st = spool_to_printer(printer_, spool);
    ::unlink(spool.c_str());
    return st;
  }

 private:
  std::string printer_;
  std::string content_;
};

std::string strip(std::string_view line, const std::string& code) {
  std::string s(line);
  if (code.empty()) return s;
  for (size_t p; (p = s.find(code)) != std::string::npos;) s.erase(p, code.size());
  return s;
}

void emit(DeviceValues& dev, std::string_view text) {
  std::string s = core::polish(text, dev.settings.p_pol);
  if (dev.urzadzenie != kDevPrinter) {
    s = strip(s, dev.settings.dev_b_on);
    s = strip(s, dev.settings.dev_b_off);
  }
  if (dev.dev_left > 0 && !s.empty()) s.insert(0, size_t(dev.dev_left), ' ');
  dev.sink->line(s);
  dev.dev_ll = dev.dev_ll.value_or(0) + 1;
}

void begin_page(DeviceValues& dev) {
  if (dev.dev_ss.value_or(0) > 0) dev.sink->page_break();
  dev.dev_ss = dev.dev_ss.value_or(0) + 1;
  dev.dev_ll = 0;
  dev.page_full = false;
  for (int i = 0; i < dev.dev_top; ++i) emit(dev, "");
  for (const std::string& t : dev.dev_tytul) emit(dev, t);
}

}  // namespace

void WYB_URZ(BaseContext& ctx, DeviceValues& dev) {
  const std::vector<std::string> items = {" Ekran (podgla`d)      ", " Plik tekstowy         ",
                                          " Drukarka              "};
  int preset = dev.urzadzenie >= kDevScreen && dev.urzadzenie <= kDevPrinter ? dev.urzadzenie : kDevScreen;
  if (preset == kDevPrinter) {
    const auto settings = office_settings();
    if (!settings.is_ok() || settings.value().printer.empty()) preset = kDevScreen;
  }
  // The caller's status line may name keys this chooser does not take
  // (the main menu's Esc ends the program; here it only gives up).
  STATLINE(ctx, kChooserKeys);
  dev.urzadzenie = MENU(ctx, items, kNil, kNil, preset, kNil, kNil, kNil, kNil, kStyleDialog, kNil,
                        std::string_view("Wydruk na"));
  STATLINE(ctx, -1);
}

void set_device_sink(DeviceValues& dev, std::unique_ptr<DeviceSink> sink) {
  dev.sink = std::move(sink);
  dev.injected = dev.sink != nullptr;
}

std::string device_file_name(std::string_view rap_file) {
  return reports_dir() + xmerlo::clean_name(rap_file.empty() ? "wydruk" : rap_file) + ".txt";
}

bool DEV_OPEN(BaseContext& ctx, DeviceValues& dev, std::optional<int> min_lines) {
  dev.open = false;
  dev.page_full = false;
  dev.dev_ss = 0;
  dev.dev_ll = 0;
  dev.dev_druk_lp = 0;
  dev.dev_top = std::max(dev.dev_top, 0);
  dev.dev_left = std::max(dev.dev_left, 0);
  // A caller that names its least page leaves the last line of each page
  // unfilled; one that does not fills the whole page.
  dev.dev_lp = min_lines ? dev.settings.p_licz_wie - 1 : dev.settings.p_licz_wie;
  if (dev.urzadzenie < kDevScreen || dev.urzadzenie > kDevPrinter) {
    if (!dev.injected) dev.sink.reset();
    return false;
  }
  const int least = std::max(min_lines.value_or(0), dev.dev_top + kTitleLines + 2);
  if (!lines_per_page_fit(ctx, dev.settings.p_licz_wie, least)) {
    if (!dev.injected) dev.sink.reset();
    return false;
  }
  if (!dev.injected) {
    // The file and the printer are the office's settings (the reports
    // directory, the printer): settings that cannot be read would send the
    // printout elsewhere than the office asks.
    core::Result<OfficeSettings> settings =
        dev.urzadzenie != kDevScreen ? office_settings() : core::Result<OfficeSettings>(OfficeSettings{});
    if (!settings.is_ok()) {
      tell_unreadable_settings(ctx, settings.status(), "Wydruk jest wstrzymany.");
      dev.sink.reset();
      return false;
    }
    switch (dev.urzadzenie) {
      case kDevScreen:
        dev.sink = std::make_unique<ScreenSink>(dev.rap_file, dev.settings.p_pol);
        break;
      case kDevFile:
        dev.sink = std::make_unique<FileSink>(device_file_name(dev.rap_file), dev.settings.p_pol,
                                              table_session(ctx).commits());
        break;
      default: {
        const std::string printer = settings.value().printer;
        if (!printer.empty() && !printer_name_reads(printer)) {
          KOM3(ctx, std::vector<std::string>{"Bl`e`dna nazwa drukarki w ustawieniach biura:", printer},
               0, 0, 5);
          dev.sink.reset();
          return false;
        }
        dev.sink = std::make_unique<PrinterSink>(printer);
      }
    }
  }
  dev.open = dev.sink != nullptr;
  return dev.open;
}

bool lines_per_page_fit(BaseContext& ctx, int p_licz_wie, int least) {
  if (p_licz_wie >= least) return true;
  KOM3(ctx,
       std::vector<std::string>{"Za mal`a liczba wierszy na stronie: " + std::to_string(p_licz_wie) + ".",
                                "Wydruk wymaga co najmniej " + std::to_string(least) + " wierszy na stronie."},
       0, 0, 5);
  return false;
}

void DEV_LINIA(DeviceValues& dev, std::string_view line) {
  if (!dev.open) return;
  if (dev.dev_ss.value_or(0) == 0 || dev.page_full || dev.dev_ll.value_or(0) >= dev.dev_lp.value_or(0))
    begin_page(dev);
  emit(dev, line);
  dev.dev_druk_lp = dev.dev_druk_lp.value_or(0) + 1;
  if (dev.dev_ll.value_or(0) >= dev.dev_lp.value_or(0)) dev.page_full = true;
}

void DEV_EJECT(DeviceValues& dev) {
  if (dev.open && dev.dev_ss.value_or(0) > 0 && dev.dev_ll.value_or(0) > 0) dev.page_full = true;
}

bool DEV_CLOSE(BaseContext& ctx, DeviceValues& dev) {
  bool ok = true;
  dev.file_written.clear();
  if (dev.open && dev.sink) {
    const core::Status st = dev.sink->finish(ctx);
    if (!st.is_ok()) {
      KOM3(ctx, std::vector<std::string>{"Wydruk nie powio`dl` sie`:", reason(st)}, 0, 0, 5);
      ok = false;
    } else {
      dev.file_written = dev.sink->file();
    }
  }
  dev.open = false;
  dev.sink.reset();
  dev.injected = false;
  return ok;
}

core::Status spool_to_printer(const std::string& printer, const std::string& spool_file) {
  std::vector<std::string> args = {"lp", "-s", "-o", "raw"};
  if (!printer.empty()) {
    if (!printer_name_reads(printer)) return core::Status::invalid("bl`e`dna nazwa drukarki: " + printer);
    args.push_back("-d");
    args.push_back(printer);
  }
  args.push_back("--");
  args.push_back(spool_file);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "lp", nullptr, nullptr, argv.data(), environ);
  if (rc != 0)
    return core::Status::io("nie mox`na uruchomic` programu drukowania lp: " + system_error(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      const int e = errno;
      return core::Status::io("nie wiadomo, czy drukarka przyje`l`a wydruk: " + system_error(e));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return core::Status::ok();
  if (WIFEXITED(status))
    return core::Status::io("drukarka nie przyje`l`a wydruku (lp: kod wyjs`cia " + std::to_string(WEXITSTATUS(status)) + ")");
  return core::Status::io("drukowanie przerwane (lp)");
}

}  // namespace xtarnvik
