// The text of a message box on a screen shown to the test.
#pragma once

#include <string>

#include "screen/cell_buffer.h"

namespace testing_support {

// The rows of `b` that hold something, each without its frame (the first and
// last character that is not a blank) and the blanks around what is left,
// put together: the lines of a box whose text went on over several lines
// read as one text.
inline std::string box_text(const screen::CellBuffer& b) {
  std::string out;
  for (int r = 0; r < screen::kRows; ++r) {
    std::string row = b.row_text(r);
    const size_t first = row.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    row = row.substr(first + 1, row.find_last_not_of(' ') - first - 1);  // the frame
    const size_t start = row.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    out += row.substr(start, row.find_last_not_of(' ') - start + 1);
  }
  return out;
}

// `text` without its blanks: a box's text read with box_text has lost the
// blank at the end of a line where the text went on over the next line.
inline std::string without_blanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace testing_support
