// A failure that ends a run: the table readers and the XML writer throw it,
// the top of the program logs it.
//
// The text is Windows-1250 bytes, the code page of the log. Table text
// that the failure quotes comes apart, in the table's own code page, so
// that the top of the program can convert it by the run's letter standard.
// Both are held with their length: a NUL byte in table text cuts nothing.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace generator {

class RunError : public std::runtime_error {
 public:
  explicit RunError(std::string text, std::string quoted = {})
      : std::runtime_error(text), text_(std::move(text)), quoted_(std::move(quoted)) {}
  const std::string& text() const { return text_; }
  const std::string& quoted() const { return quoted_; }

 private:
  std::string text_;
  std::string quoted_;
};

}  // namespace generator
