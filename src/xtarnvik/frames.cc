#include "xtarnvik/frames.h"

namespace xtarnvik {

namespace {

// The single-line box characters of code page 852 that printout frames use.
bool is_frame_byte(unsigned char c) {
  switch (c) {
    case 0xB3: case 0xB4: case 0xBF: case 0xC0: case 0xC1: case 0xC2:
    case 0xC3: case 0xC4: case 0xC5: case 0xD9: case 0xDA:
      return true;
    default:
      return false;
  }
}

// The frame bytes with a stroke downward: the columns of a table go on
// below them. Under the other junctions (a bottom rule) the table ends.
bool reaches_down(unsigned char c) {
  switch (c) {
    case 0xB3: case 0xB4: case 0xBF: case 0xC2: case 0xC3: case 0xC5: case 0xDA:
      return true;
    default:
      return false;
  }
}

// One byte as UTF-8, read in a code page.
std::string byte_utf8(unsigned char c, core::CodePage cp) { return core::to_utf8(std::string(1, char(c)), cp); }

}  // namespace

std::vector<bool> FrameReader::frames(std::string_view line) {
  std::vector<bool> mask(line.size(), false);
  if (!clash_) return mask;
  if (is_rule_line(line)) {
    junctions_.assign(line.size(), false);
    for (size_t i = 0; i < line.size(); ++i) junctions_[i] = reaches_down((unsigned char)line[i]);
    mask.assign(line.size(), true);
    return mask;
  }
  // A rule inside the line reaches from the byte before its first
  // horizontal to the byte after its last one.
  for (size_t i = 0; i < line.size();) {
    size_t end = i, horizontals = 0, first = 0, last = 0;
    while (end < line.size() && is_frame_byte((unsigned char)line[end])) {
      if ((unsigned char)line[end] == 0xC4) {
        if (horizontals++ == 0) first = end;
        last = end;
      }
      ++end;
    }
    if (horizontals >= 2) {
      const size_t from = first > i ? first - 1 : first;
      const size_t to = last + 1 < end ? last + 2 : end;
      if (junctions_.size() < to) junctions_.resize(to, false);
      for (size_t k = from; k < to; ++k) {
        mask[k] = true;
        junctions_[k] = reaches_down((unsigned char)line[k]);
      }
    }
    i = end > i ? end : i + 1;
  }
  for (size_t i = 0; i < line.size(); ++i)
    if (!mask[i] && is_frame_byte((unsigned char)line[i]) && i < junctions_.size() && junctions_[i]) mask[i] = true;
  return mask;
}

bool FrameReader::is_rule_line(std::string_view line) {
  if (line.size() < 3) return false;
  size_t horizontals = 0;
  for (unsigned char c : line) {
    if (!is_frame_byte(c)) return false;
    if (c == 0xC4) ++horizontals;
  }
  return horizontals >= 2;
}

std::vector<std::vector<bool>> frame_masks(const std::vector<std::string>& lines, core::CodePage cp) {
  FrameReader reader(cp);
  std::vector<std::vector<bool>> masks;
  if (!reader.clash()) return masks;
  masks.reserve(lines.size());
  for (const std::string& line : lines) masks.push_back(reader.frames(line));
  return masks;
}

std::string Utf8Converter::convert(std::string_view line) {
  if (!frames_.clash()) return core::to_utf8(line, cp_);
  const std::vector<bool> mask = frames_.frames(line);
  std::string out;
  for (size_t i = 0; i < line.size(); ++i)
    out += byte_utf8((unsigned char)line[i], mask[i] ? core::CodePage::kCp852 : cp_);
  return out;
}

}  // namespace xtarnvik
