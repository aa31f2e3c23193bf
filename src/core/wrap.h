// Breaking a text into lines at blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct WrapRules {
  // A run of blanks kept as it is inside a line (a path or a message is
  // shown as written) instead of standing as one blank.
  bool keep_blank_runs = false;
  // A word longer than a line is cut at the width and the rest dropped (a
  // column heading) instead of being carried on over the next lines.
  bool cut_long_words = false;
  // Lines past this many are dropped.
  size_t max_lines = static_cast<size_t>(-1);
};

// `text` broken at blanks into lines of at most `width` bytes, each filled
// with as many words as fit; blanks before the first word are dropped.
// No lines for a width of 0.
std::vector<std::string> wrap_words(std::string_view text, size_t width, const WrapRules& rules = {});

// A path broken into lines of at most `width` bytes: after the last '/'
// or '\' that fits (not the first byte), else at the width. No byte is
// dropped or added, so the lines put together give the path back as
// written, blanks included. No lines for a width of 0.
std::vector<std::string> wrap_path(std::string_view path, size_t width);

// A line of a message (a path, a system's error text) broken into lines of
// at most `width` bytes: after the last blank, '/' or '\' that fits (not the
// first byte), else at the width. As with a path, no byte is dropped or
// added: the lines put together give the text back. No lines for a width
// of 0.
std::vector<std::string> wrap_message(std::string_view text, size_t width);

}  // namespace core
