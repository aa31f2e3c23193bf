// The printed cells of the suite's printouts: a text cell of exactly w
// characters, an amount cell of exactly w + 2 characters for an amount
// field of length w, and the width of adjacent amount cells.
//
// Texts in the 7-bit notation ("Ogo`l`em") are turned into the letters of
// the suite's standard before they are placed, so that a cell keeps its
// width on every device. A text is centred in its cell; one longer than
// the cell is cut at the cell's end. An amount is written with two
// decimals and blanks between thousands, right-aligned in the field's
// length and framed by one blank on each side; when it does not fit with
// the blanks it is written without them, and when it does not fit at all
// the field is filled with "*" (never a wrong or a cut number).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "xveldra/suite_context.h"

namespace xveldra {

// USTAW(text, w, .F.): a text cell of exactly w characters.
std::string USTAW(const SuiteContext& ctx, std::string_view text, int w, bool amount_cell);
// USTAW(value, w): an amount cell of exactly w + 2 characters holding an
// amount ...
std::string USTAW(const SuiteContext& ctx, const core::Decimal& value, int w);
// ... or a text (a heading, a rate, a column number) placed in it.
std::string USTAW(const SuiteContext& ctx, std::string_view text, int w);

// ILE_RAZEM(w1, ..., wk): (w1 + 2) + ... + (wk + 2) + (k - 1), the width of
// k adjacent amount cells with the separators between them.
int ILE_RAZEM(std::initializer_list<int> widths);

// An amount in exactly `w` characters as an amount cell shows it (without
// the framing blanks).
std::string amount_text(const core::Decimal& value, int w);

}  // namespace xveldra
