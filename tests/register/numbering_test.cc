#include "register/numbering.h"

#include <gtest/gtest.h>

namespace reg {
namespace {

TEST(NextEntryNumber, OneAboveTheHighestOtherNumber) {
  EXPECT_EQ(next_entry_number({}), 1);
  const std::vector<int> month = {41, 3, 17};
  EXPECT_EQ(next_entry_number(month), 42);
  // An entry of a later month of the quarter holds a higher number than the
  // last entry of the new entry's own month: the highest counts.
  const std::vector<int> quarter = {5, 6, 60, 7};
  EXPECT_EQ(next_entry_number(quarter), 61);
  const std::vector<int> almost = {99998};
  EXPECT_EQ(next_entry_number(almost), 99999);
  const std::vector<int> full = {12, 99999};
  EXPECT_EQ(next_entry_number(full), std::nullopt);
}

TEST(RenumberStart, ContinuesTheYearOfTheSameEnterpriseAndPlant) {
  const std::string przeds = "AB 1      ";
  const PrecedingEntry january{przeds, "1", core::Date::from_ymd(2024, 1, 31), 57};
  EXPECT_EQ(renumber_start_number(january, przeds, "1", 2024), 58);
  EXPECT_EQ(renumber_start_number(std::nullopt, przeds, "1", 2024), 1);
  EXPECT_EQ(renumber_start_number(january, przeds, "1", 2025), 1);  // previous year
  EXPECT_EQ(renumber_start_number(january, przeds, "2", 2024), 1);  // other plant
  EXPECT_EQ(renumber_start_number(january, "AB 2      ", "1", 2024), 1);
  EXPECT_EQ(renumber_start_number(january, "AB 1", "1", 2024), 1);  // code not at full width
}

RenumberItem item(int day, const char* kind, const char* doc, int64_t recno) {
  return RenumberItem{"AB 1      ", "1", core::Date::from_ymd(2017, 3, day), kind, doc, recno};
}

TEST(RenumberOrder, DateThenKindWithStockTakingFirstThenDocumentThenRecord) {
  const std::vector<RenumberItem> items = {
      item(5, "z", "ODLICZENIE OD PODATKU  ", 1),  // 0
      item(5, "s", "PODATEK PO ODLICZENIU  ", 2),  // 1
      item(5, "p", "NALEZNY PODATEK        ", 3),  // 2
      item(5, "o", "ODLICZENIE OD PRZYCHODU", 4),  // 3
      item(5, " ", "FV 9                   ", 5),  // 4
      item(5, " ", "FV 10                  ", 6),  // 5
      item(5, "r", "REMANENT               ", 7),  // 6
      item(4, "z", "ODLICZENIE OD PODATKU  ", 8),  // 7: an earlier day first
      item(5, " ", "FV 10                  ", 9),  // 8: same number, created later
      item(5, " ", "fv 1                   ", 10), // 9: small letters after capitals
  };
  const std::vector<size_t> expected = {7, 6, 5, 8, 4, 9, 3, 2, 1, 0};
  EXPECT_EQ(renumber_order(items, core::CodePage::kCp852), expected);
  EXPECT_EQ(renumber_key(items[6]).substr(11, 9), "20170305\x1f");
  EXPECT_EQ(renumber_key(items[4]).substr(renumber_key(items[4]).size() - 10), "         5");
}

TEST(RenumberOrder, RecordNumberBreaksTiesWhateverItsWidth) {
  // Record 9 was created before record 10: its key must sort first although
  // "9" > "1" as text; the right-aligned record number sees to that.
  const std::vector<RenumberItem> items = {item(1, " ", "A", 10), item(1, " ", "A", 9)};
  EXPECT_EQ(renumber_order(items, core::CodePage::kCp852), (std::vector<size_t>{1, 0}));
}

TEST(RenumberNumbers, RunUpTo99999Inclusive) {
  struct Case {
    int start;
    size_t count;
    size_t numbered;
    int first, last;
    bool limit;
  } cases[] = {
      {1, 3, 3, 1, 3, false},
      {58, 2, 2, 58, 59, false},
      {99990, 20, 10, 99990, 99999, true},
      {99999, 1, 1, 99999, 99999, false},  // fits exactly: no message
      {99999, 2, 1, 99999, 99999, true},
      {99990, 10, 10, 99990, 99999, false},
  };
  for (const Case& c : cases) {
    const RenumberPlan plan = renumber_numbers(c.start, c.count);
    SCOPED_TRACE(c.start);
    ASSERT_EQ(plan.numbers.size(), c.numbered);
    EXPECT_EQ(plan.numbers.front(), c.first);
    EXPECT_EQ(plan.numbers.back(), c.last);
    EXPECT_EQ(plan.limit_reached, c.limit);
    for (size_t i = 1; i < plan.numbers.size(); ++i)
      EXPECT_EQ(plan.numbers[i], plan.numbers[i - 1] + 1);
  }
  EXPECT_TRUE(renumber_numbers(100000, 1).numbers.empty());
  EXPECT_TRUE(renumber_numbers(100000, 1).limit_reached);
  EXPECT_TRUE(renumber_numbers(5, 0).numbers.empty());
  EXPECT_FALSE(renumber_numbers(5, 0).limit_reached);
}

}  // namespace
}  // namespace reg
