#include "core/wrap.h"

namespace core {

std::vector<std::string> wrap_words(std::string_view text, size_t width, const WrapRules& rules) {
  std::vector<std::string> lines;
  if (width == 0 || rules.max_lines == 0) return lines;
  std::string line;
  auto full = [&] { return lines.size() >= rules.max_lines; };
  size_t i = 0;
  while (i < text.size()) {
    if (!rules.keep_blank_runs) {
      while (i < text.size() && text[i] == ' ') ++i;
      if (i == text.size()) break;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    // Kept blanks: each blank after the first of a run is an empty word,
    // which adds its blank when it is joined to the line.
    i = rules.keep_blank_runs ? end + 1 : end;
    if (rules.cut_long_words && word.size() > width) word = word.substr(0, width);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
      if (full()) return lines;
    }
    if (!line.empty()) line += ' ';
    line += word;
    while (line.size() > width) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
      if (full()) return lines;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

namespace {

// `text` broken after the last byte of `breaks` that fits, else at the
// width; every byte kept.
std::vector<std::string> wrap_after(std::string_view text, size_t width, std::string_view breaks) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  while (text.size() > width) {
    // A break at the very start would leave a line of itself alone.
    const size_t at = text.substr(0, width).find_last_of(breaks);
    const size_t cut = at == std::string_view::npos || at == 0 ? width : at + 1;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty()) lines.emplace_back(text);
  return lines;
}

}  // namespace

std::vector<std::string> wrap_path(std::string_view path, size_t width) {
  return wrap_after(path, width, "/\\");
}

std::vector<std::string> wrap_message(std::string_view text, size_t width) {
  return wrap_after(text, width, " /\\");
}

}  // namespace core
