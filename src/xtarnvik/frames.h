// Frames of printouts and reports in the suite's letter standards.
//
// The suite draws the frames of its printouts and reports with the
// single-line box characters of code page 852, whatever its standard. In
// code page 852 and Mazovia those bytes are no letters; in Windows-1250 and
// in the standard without Polish letters some of them are (0xB3 is "ł" in
// Windows-1250, "³" read as Latin-1). There the frame reader tells, line by
// line, which bytes are frames, so that the screen shows them as frames and
// a file gets box characters, while the letters around them stay letters.
// Every printout and report that shows or writes such lines reads them
// here: the device layer (device.h) and the monthly summary alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"

namespace xtarnvik {

// Which bytes of the lines are frames. There a byte of the frame set is
// read as a frame character on a rule line (a line of frame bytes only),
// in a rule drawn inside a text line (a run of frame bytes with
// horizontals, as a heading closed under its span), and, on the lines below
// a rule, where that rule has a stroke downward; elsewhere it is a letter.
// A page starts with no rule above its lines: its title lines are text
// whatever the previous page ended with.
class FrameReader {
 public:
  explicit FrameReader(core::CodePage cp)
      : clash_(cp != core::CodePage::kCp852 && cp != core::CodePage::kMazovia) {}
  // False: no byte of a line can be mistaken, and frames() says nothing.
  bool clash() const { return clash_; }

  // The next line begins a new page.
  void new_page() { junctions_.clear(); }

  // The frame positions of the next line, in order of the lines.
  std::vector<bool> frames(std::string_view line);

 private:
  static bool is_rule_line(std::string_view line);

  bool clash_;
  std::vector<bool> junctions_;
};

// The frame positions of each of `lines`, one page, for the viewer
// (viewer.h); empty where no byte can be mistaken in `cp`.
std::vector<std::vector<bool>> frame_masks(const std::vector<std::string>& lines, core::CodePage cp);

// Text lines in the standard `cp` to UTF-8, frames as box characters.
class Utf8Converter {
 public:
  explicit Utf8Converter(core::CodePage cp) : cp_(cp), frames_(cp) {}

  std::string convert(std::string_view line);
  void new_page() { frames_.new_page(); }

 private:
  core::CodePage cp_;
  FrameReader frames_;
};

}  // namespace xtarnvik
