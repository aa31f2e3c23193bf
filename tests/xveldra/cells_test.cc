// The printed cells: exact widths, amounts with their decimals, texts in
// the 7-bit notation turned into letters before they are placed.
#include "xveldra/cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xtarnvik/numbers.h"

namespace xveldra {
namespace {

core::Decimal dec(const char* t) { return *core::Decimal::parse(t); }

TEST(Cells, AmountCells) {
  SuiteContext ctx;
  struct Case {
    const char* value;
    int w;
    const char* cell;
  };
  const std::vector<Case> cases = {
      {"0", 12, "         0.00 "},
      {"1234567.891", 12, " 1 234 567.89 "},   // rounded once, half away from zero
      {"-1234.565", 12, "    -1 234.57 "},
      {"123456789.12", 12, " 123456789.12 "},  // without the blanks when they do not fit
      {"123456789012.5", 12, " ************ "},  // never a cut number
      {"5", 4, " 5.00 "},
  };
  for (const Case& c : cases) {
    const std::string cell = USTAW(ctx, dec(c.value), c.w);
    EXPECT_EQ(cell, c.cell) << c.value;
    EXPECT_EQ(int(cell.size()), ILE_RAZEM({c.w})) << c.value;
  }
}

TEST(Cells, TextCellsKeepTheirWidthAfterTheLettersAreConverted) {
  SuiteContext ctx;
  ctx.p_pol = core::CodePage::kCp852;
  EXPECT_EQ(USTAW(ctx, "Ogo`l`em", 12, false), "   Og\xA2\x88" "em   ");
  EXPECT_EQ(USTAW(ctx, "Ogo`l`em", 12), "    Og\xA2\x88" "em    ");  // an amount cell holding a text
  EXPECT_EQ(USTAW(ctx, "Numer dowodu,", 5, false), "Numer");
  EXPECT_EQ(USTAW(ctx, "", 3, false), "   ");
  EXPECT_EQ(xtarnvik::_PRZESUN("zaz`o`l`c`", 10, "^", core::CodePage::kCp852).size(), 10u);
  EXPECT_EQ(xtarnvik::_PRZESUN("FV 1", 8, "^", core::CodePage::kCp852), "  FV 1  ");
  EXPECT_EQ(xtarnvik::_PRZESUN("FV 12345678", 8, "^", core::CodePage::kCp852), "FV 12345");
}

TEST(Cells, WidthOfAdjacentAmountCells) {
  EXPECT_EQ(ILE_RAZEM({12}), 14);
  EXPECT_EQ(ILE_RAZEM({12, 12, 12, 12, 12}), 74);
  EXPECT_EQ(ILE_RAZEM({10, 12}), 27);
}

}  // namespace
}  // namespace xveldra
