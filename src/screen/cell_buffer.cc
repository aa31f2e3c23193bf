#include "screen/cell_buffer.h"

#include <algorithm>

namespace screen {

Glyph glyph_from_cp852(unsigned char byte) {
  switch (byte) {
    case 0xC4: return Glyph::kHorizontal;
    case 0xB3: return Glyph::kVertical;
    case 0xDA: return Glyph::kTopLeft;
    case 0xBF: return Glyph::kTopRight;
    case 0xC0: return Glyph::kBottomLeft;
    case 0xD9: return Glyph::kBottomRight;
    case 0xC2: return Glyph::kTeeDown;
    case 0xC1: return Glyph::kTeeUp;
    case 0xC3: return Glyph::kTeeRight;
    case 0xB4: return Glyph::kTeeLeft;
    case 0xC5: return Glyph::kCross;
    case 0xCD: return Glyph::kDoubleHorizontal;
    case 0xBA: return Glyph::kDoubleVertical;
    case 0xC9: return Glyph::kDoubleTopLeft;
    case 0xBB: return Glyph::kDoubleTopRight;
    case 0xC8: return Glyph::kDoubleBottomLeft;
    case 0xBC: return Glyph::kDoubleBottomRight;
    case 0xB0: return Glyph::kShadeLight;
    case 0xB1: return Glyph::kShadeMedium;
    case 0xDB: return Glyph::kBlock;
    default: return Glyph::kNone;
  }
}

char32_t glyph_unicode(Glyph g) {
  switch (g) {
    case Glyph::kNone: return U' ';
    case Glyph::kHorizontal: return U'─';
    case Glyph::kVertical: return U'│';
    case Glyph::kTopLeft: return U'┌';
    case Glyph::kTopRight: return U'┐';
    case Glyph::kBottomLeft: return U'└';
    case Glyph::kBottomRight: return U'┘';
    case Glyph::kTeeDown: return U'┬';
    case Glyph::kTeeUp: return U'┴';
    case Glyph::kTeeRight: return U'├';
    case Glyph::kTeeLeft: return U'┤';
    case Glyph::kCross: return U'┼';
    case Glyph::kDoubleHorizontal: return U'═';
    case Glyph::kDoubleVertical: return U'║';
    case Glyph::kDoubleTopLeft: return U'╔';
    case Glyph::kDoubleTopRight: return U'╗';
    case Glyph::kDoubleBottomLeft: return U'╚';
    case Glyph::kDoubleBottomRight: return U'╝';
    case Glyph::kShadeLight: return U'░';
    case Glyph::kShadeMedium: return U'▒';
    case Glyph::kBlock: return U'█';
  }
  return U' ';
}

char glyph_ascii(Glyph g) {
  switch (g) {
    case Glyph::kNone: return ' ';
    case Glyph::kHorizontal: return '-';
    case Glyph::kVertical: return '|';
    case Glyph::kDoubleHorizontal: return '=';
    case Glyph::kDoubleVertical: return '|';
    case Glyph::kShadeLight:
    case Glyph::kShadeMedium:
    case Glyph::kBlock: return '#';
    default: return '+';
  }
}

CellBuffer::CellBuffer() : cells_(kRows * kCols) {}

const Cell& CellBuffer::at(int row, int col) const {
  static const Cell kOutside{};
  if (!inside(row, col)) return kOutside;
  return cells_[row * kCols + col];
}

void CellBuffer::put(int row, int col, unsigned char ch, Attr attr) {
  if (!inside(row, col)) return;
  cells_[row * kCols + col] = Cell{ch, attr, Glyph::kNone};
}

void CellBuffer::put_glyph(int row, int col, Glyph g, Attr attr) {
  if (!inside(row, col)) return;
  cells_[row * kCols + col] = Cell{' ', attr, g};
}

int CellBuffer::write(int row, int col, std::string_view text, Attr attr) {
  for (unsigned char ch : text) {
    put(row, col, ch, attr);
    ++col;
  }
  return col;
}

void CellBuffer::fill(int top, int left, int bottom, int right, unsigned char ch, Attr attr) {
  for (int r = std::max(top, 0); r <= std::min(bottom, kRows - 1); ++r)
    for (int c = std::max(left, 0); c <= std::min(right, kCols - 1); ++c) put(r, c, ch, attr);
}

void CellBuffer::frame(int top, int left, int bottom, int right, FrameStyle style, Attr attr) {
  if (bottom < top || right < left) return;
  const bool dbl = style == FrameStyle::kDouble;
  const Glyph h = dbl ? Glyph::kDoubleHorizontal : Glyph::kHorizontal;
  const Glyph v = dbl ? Glyph::kDoubleVertical : Glyph::kVertical;
  for (int c = left + 1; c < right; ++c) {
    put_glyph(top, c, h, attr);
    put_glyph(bottom, c, h, attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    put_glyph(r, left, v, attr);
    put_glyph(r, right, v, attr);
  }
  put_glyph(top, left, dbl ? Glyph::kDoubleTopLeft : Glyph::kTopLeft, attr);
  put_glyph(top, right, dbl ? Glyph::kDoubleTopRight : Glyph::kTopRight, attr);
  put_glyph(bottom, left, dbl ? Glyph::kDoubleBottomLeft : Glyph::kBottomLeft, attr);
  put_glyph(bottom, right, dbl ? Glyph::kDoubleBottomRight : Glyph::kBottomRight, attr);
}

Region CellBuffer::save(int top, int left, int bottom, int right) const {
  Region r;
  r.top = std::max(top, 0);
  r.left = std::max(left, 0);
  r.bottom = std::min(bottom, kRows - 1);
  r.right = std::min(right, kCols - 1);
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) r.cells.push_back(at(row, col));
  return r;
}

void CellBuffer::restore(const Region& region) {
  size_t i = 0;
  for (int row = region.top; row <= region.bottom; ++row)
    for (int col = region.left; col <= region.right; ++col) {
      if (i >= region.cells.size()) return;
      cells_[row * kCols + col] = region.cells[i++];
    }
}

std::string CellBuffer::row_text(int row) const {
  std::string s;
  s.reserve(kCols);
  for (int c = 0; c < kCols; ++c) {
    const Cell& cell = at(row, c);
    s += cell.glyph == Glyph::kNone ? static_cast<char>(cell.ch) : glyph_ascii(cell.glyph);
  }
  return s;
}

}  // namespace screen
