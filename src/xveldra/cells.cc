/*
 * Builds the fixed-width cells of printouts. Text is converted by core::polish into the suite's
 * letter standard, then centred or cut to the cell width. Amounts are formatted to two decimals
 * with thousands grouping and fall back to an ungrouped form, then to asterisks. ILE_RAZEM adds up
 * the width of a row of amount cells.
 */
#include "xveldra/cells.h"

#include <algorithm>

#include "core/codepage.h"
#include "core/text.h"

namespace xveldra {
namespace {

// Centred in exactly w characters; cut at the end when longer.
std::string centred(std::string_view text, int w) {
  if (w <= 0) return std::string();
  if (static_cast<int>(text.size()) >= w) return std::string(text.substr(0, size_t(w)));
  return core::padc(text, w);
}

// Digits of the whole part grouped by three with blanks: "1 234 567".
std::string grouped(std::string_view digits) {
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A blank goes before a digit when the digits left, counting that one, are a multiple of
    // three: with "1234567" (n = 7), blanks go before i = 1 and i = 4, giving "1 234 567".
    if (i > 0 && (n - i) % 3 == 0) out += ' ';
    out += digits[size_t(i)];
  }
  return out;
}

}  // namespace

std::string amount_text(const core::Decimal& value, int w) {
  if (w <= 0) return std::string();
  // Two decimals, rounded half away from zero once.
  const std::string plain(core::alltrim(core::str(value, 40, 2)));
  const bool negative = !plain.empty() && plain[0] == '-';
  const std::string body = negative ? plain.substr(1) : plain;
  const size_t dot = body.find('.');
  const std::string whole = dot == std::string::npos ? body : body.substr(0, dot);
  const std::string frac = dot == std::string::npos ? std::string() : body.substr(dot);
  const std::string sign = negative ? "-" : "";
  std::string text = sign + grouped(whole) + frac;
  // With w = 8 and 1234567.5, the grouped "1 234 567.50" (12 characters) is too long and so is the
  // plain "1234567.50" (10), so the result is "********".
  if (static_cast<int>(text.size()) > w) text = plain;
  if (static_cast<int>(text.size()) > w) return std::string(size_t(w), '*');
  return core::padl(text, w);
}

std::string USTAW(const SuiteContext& ctx, std::string_view text, int w, bool amount_cell) {
  // A true flag sends the text to the amount-cell form, which is w + 2 wide instead of w.
  if (amount_cell) return USTAW(ctx, text, w);
  return centred(core::polish(text, ctx.p_pol), w);
}

std::string USTAW(const SuiteContext&, const core::Decimal& value, int w) {
  return " " + amount_text(value, w) + " ";
}

std::string USTAW(const SuiteContext& ctx, std::string_view text, int w) {
  // Text is centred in w + 2 characters, so headings line up with amount cells of the same w.
  return centred(core::polish(text, ctx.p_pol), w + 2);
}

int ILE_RAZEM(std::initializer_list<int> widths) {
  int sum = 0;
  for (int w : widths) sum += w + 2;
  // Worked example: {10, 8} gives 12 + 10 + 1 separator = 23.
  return sum + static_cast<int>(widths.size()) - 1;
}

}  // namespace xveldra
