// The 80x25 screen as cells: a single-byte character of the session's
// Polish-letter standard, or a line-drawing glyph, and a colour attribute.
// Nothing here knows the terminal; back ends render a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// PC text attribute: bits 0-3 foreground (bit 3 = bright), bits 4-6 background.
using Attr = uint8_t;
constexpr int attr_fg(Attr a) { return a & 0x0F; }
constexpr int attr_bg(Attr a) { return (a >> 4) & 0x07; }
inline constexpr Attr kDefaultAttr = 0x07;  // light grey on black

// Line-drawing glyphs. They live beside the byte because Windows-1250 has no
// box-drawing characters: a frame must look the same in every standard.
enum class Glyph : uint8_t {
  kNone = 0,
  kHorizontal, kVertical,
  kTopLeft, kTopRight, kBottomLeft, kBottomRight,
  kTeeDown, kTeeUp, kTeeRight, kTeeLeft, kCross,
  kDoubleHorizontal, kDoubleVertical,
  kDoubleTopLeft, kDoubleTopRight, kDoubleBottomLeft, kDoubleBottomRight,
  kShadeLight, kShadeMedium, kBlock,
};

// The glyph of a code page 852 box-drawing byte (B3, C4, DA, ...), kNone
// for any other byte. Callers that are given separators as CP852 bytes use it.
Glyph glyph_from_cp852(unsigned char byte);
// The Unicode character of a glyph and an ASCII stand-in for plain text.
char32_t glyph_unicode(Glyph g);
char glyph_ascii(Glyph g);

struct Cell {
  unsigned char ch = ' ';
  Attr attr = kDefaultAttr;
  Glyph glyph = Glyph::kNone;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A saved rectangle of cells, restored with CellBuffer::restore.
struct Region {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

enum class FrameStyle { kSingle, kDouble };

class CellBuffer {
 public:
  CellBuffer();

  static bool inside(int row, int col) { return row >= 0 && row < kRows && col >= 0 && col < kCols; }

  const Cell& at(int row, int col) const;
  void put(int row, int col, unsigned char ch, Attr attr);
  void put_glyph(int row, int col, Glyph g, Attr attr);
  // Writes the bytes from (row, col) to the right, cut at the right edge.
  // Returns the column after the last byte written.
  int write(int row, int col, std::string_view text, Attr attr);
  // Fills the rectangle (inclusive bounds, clipped to the screen).
  void fill(int top, int left, int bottom, int right, unsigned char ch, Attr attr);
  void clear(Attr attr = kDefaultAttr) { fill(0, 0, kRows - 1, kCols - 1, ' ', attr); }
  // A frame on the rectangle's edge; the inside is not touched.
  void frame(int top, int left, int bottom, int right, FrameStyle style, Attr attr);

  Region save(int top, int left, int bottom, int right) const;
  Region save_all() const { return save(0, 0, kRows - 1, kCols - 1); }
  void restore(const Region& region);

  // The row's bytes, glyphs as their ASCII stand-ins (80 characters).
  std::string row_text(int row) const;

  friend bool operator==(const CellBuffer&, const CellBuffer&) = default;

 private:
  std::vector<Cell> cells_;
};

}  // namespace screen
