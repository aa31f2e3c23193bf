// The print device layer: the choice of the output device and the output of
// a printout line by line, page by page.
//
// A printout creates a DeviceValues for its run (the device values by name:
// `dev_ss`, `dev_ll`, `dev_lp`, `dev_druk_lp`, `urzadzenie`, `rap_file`,
// `dev_left`, `dev_top`, `dev_tytul`), copies the suite's printing values
// into `settings`, and calls:
//
//   WYB_URZ(ctx, dev);            the user chooses screen, file or printer
//   if (!DEV_OPEN(ctx, dev, 26)) stop;   (see the minimum below)
//   DEV_LINIA(dev, line) ...      one line at a time
//   DEV_EJECT(dev)                ends the current page
//   DEV_CLOSE(ctx, dev);          shows, saves or prints what was sent
//
// Devices (`urzadzenie`):
//   1 screen   the built-in viewer, when the output is closed;
//   2 file     a text file "<rap_file>.txt" in the office's reports
//              directory (paths.h), UTF-8, pages separated by a form feed;
//              when that name is taken, "<rap_file>_2.txt", "_3" and so
//              on: a printout never replaces another. The name is taken
//              when the output is closed, the user is told it, and
//              `file_written` keeps it;
//   3 printer  the bytes as the suite keeps them (code page `p_pol`), lines
//              ended by CR LF, every page ended by a form feed, handed to the
//              system's print spooler as one raw job: "lp -s -o raw
//              [-d <printer>] -- <spool file>", started directly with an
//              argument vector (no shell), the printer named by the office
//              settings (office_settings.h; none: the spooler's default);
//   0 none     the choice was left with Esc: every line is taken and
//              dropped, nothing is shown or printed.
// The bold codes `dev_b_on` and `dev_b_off` reach a printer only; for the
// screen and the file they are taken out of the lines. Texts in the 7-bit
// notation are turned into Polish letters (core::polish) on every device.
//
// Pages. `dev_lp` = `p_licz_wie` - 1 lines make a printed page when
// DEV_OPEN is given an argument: the last of the `p_licz_wie` lines is
// never filled; without an argument the page has all `p_licz_wie` lines. A page begins with `dev_top`
// empty lines and the six lines of `dev_tytul` as they stand at that moment,
// and is begun only when a line is sent to it (so a printout that sends no
// line produces nothing). Once a page holds `dev_lp` lines, or after
// DEV_EJECT, the next line begins a new page. A printout frame that sizes
// every page image to at most `p_licz_wie` - 7 lines (six title lines
// added, `dev_top` 0) thus starts each page image on a fresh page, and a
// full last page is followed by no empty one.
//
// Minimum. DEV_OPEN's argument is the least `p_licz_wie` with which the
// caller's page holds one entry row (26 for a page of 16 head, 8 footer
// lines and one spare line); without an argument the layer asks only for
// room for its own title and two lines. A smaller `p_licz_wie` is refused
// with a message: DEV_OPEN answers false and the caller must stop, because
// its pages could never advance.
//
// Working values: `dev_lp` lines per printed page, `dev_ll` lines on the
// current page (0 before the first), `dev_ss` pages begun, `dev_druk_lp`
// lines sent by DEV_LINIA.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

enum Urzadzenie : int { kDevNone = 0, kDevScreen = 1, kDevFile = 2, kDevPrinter = 3 };

// Where the lines of an open device go. The layer's own sinks serve the
// three devices; tests put their own in (set_device_sink).
class DeviceSink {
 public:
  virtual ~DeviceSink() = default;
  // One line as it is to be shown or printed (no line end).
  virtual void line(std::string_view text) = 0;
  // The end of a page that another page follows.
  virtual void page_break() = 0;
  // The output is complete: show, save or print it; the status tells why
  // that failed.
  virtual core::Status finish(BaseContext& ctx) = 0;
  // The host path of the file written by finish ("" for other devices).
  virtual std::string file() const { return std::string(); }
};

// The suite's printing values the layer reads.
struct DeviceSettings {
  int p_licz_wie = 60;
  std::string dev_b_on;
  std::string dev_b_off;
  core::CodePage p_pol = core::CodePage::kCp852;
};

struct DeviceValues {
  std::optional<int> dev_ss, dev_ll, dev_lp, dev_druk_lp;
  int urzadzenie = kDevNone;
  std::string rap_file = "zazidov";
  int dev_left = 0;
  int dev_top = 0;
  std::array<std::string, 6> dev_tytul;

  DeviceSettings settings;

  // The host path of the file the file device wrote ("" otherwise).
  std::string file_written;

  // The layer's own state of the open output.
  std::unique_ptr<DeviceSink> sink;
  bool injected = false;  // `sink` was put in by set_device_sink
  bool open = false;
  bool page_full = false;
};

// WYB_URZ: the menu of devices (the current `urzadzenie` preselected, the
// screen when none is, or when the printer is and none is configured); the
// choice goes to `urzadzenie`, Esc leaves 0.
void WYB_URZ(BaseContext& ctx, DeviceValues& dev);

// Puts a sink of one's own in place of the chosen device's (before
// DEV_OPEN); the bold codes are kept or dropped by `urzadzenie` as usual.
void set_device_sink(DeviceValues& dev, std::unique_ptr<DeviceSink> sink);

// DEV_OPEN: opens the chosen device. False when nothing will be output:
// no device chosen, `p_licz_wie` refused, or, for the file and the printer,
// office settings that cannot be read (both with a message).
bool DEV_OPEN(BaseContext& ctx, DeviceValues& dev, std::optional<int> min_lines = std::nullopt);
// DEV_LINIA: one line (see Pages above).
void DEV_LINIA(DeviceValues& dev, std::string_view line);
// DEV_EJECT: ends the current page; nothing when no line is on it.
void DEV_EJECT(DeviceValues& dev);
// DEV_CLOSE: completes the output (viewer, file, spooler) and releases the
// device; a failure is shown with a message and answers false. Once per
// run.
bool DEV_CLOSE(BaseContext& ctx, DeviceValues& dev);

// The least `p_licz_wie` a caller's page needs: false after the message
// that refuses a smaller value (DEV_OPEN asks the same).
bool lines_per_page_fit(BaseContext& ctx, int p_licz_wie, int least);

// The file the file device writes for `rap_file` when that name is free
// (path text).
std::string device_file_name(std::string_view rap_file);

// Starts "lp" with the arguments for one raw job of the spool file and
// waits for it; an error tells why the job was not taken.
core::Status spool_to_printer(const std::string& printer, const std::string& spool_file);

}  // namespace xtarnvik
