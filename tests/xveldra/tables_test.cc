#include "xveldra/tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "xbase/area/work_area.h"
#include "xtarnvik/paths.h"

namespace xveldra {
namespace {

namespace fs = std::filesystem;

class OfficeTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("office_tables_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto st = create_office_tables(dir_, core::CodePage::kCp852);
    ASSERT_TRUE(st) << st.to_string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(OfficeTablesTest, EveryTableOpensWithItsFieldsAndFirstOrder) {
  for (const auto& def : office_tables()) {
    auto area = xbase::WorkArea::open(table_path(dir_, def.name), {});
    ASSERT_TRUE(area) << def.name << ": " << area.status().to_string();
    EXPECT_EQ((*area)->fields(), def.fields) << def.name;
    ASSERT_EQ((*area)->order_count(), int(def.tags.size())) << def.name;
    EXPECT_EQ((*area)->order(), 1) << def.name;
    EXPECT_EQ((*area)->order_info(1)->key_expr, def.tags.front().key) << def.name;
  }
  EXPECT_EQ(find_table_def("ryczal_s"), find_table_def("RYCZAL_S"));
  EXPECT_EQ(find_table_def("NOSUCH"), nullptr);
}

TEST_F(OfficeTablesTest, RegisterFieldsStandWhereThePrintoutBefore2003ReadsWidths) {
  const auto& f = find_table_def("ZAZIDOV")->fields;
  const char* at[] = {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "PRZYCH_3",
                      "PRZYCH_2", "PRZYCH_1", nullptr, "UWAGI"};
  for (size_t i = 0; i < 9; ++i) {
    if (at[i] != nullptr) {
      EXPECT_EQ(f[i].name, at[i]) << "position " << i + 1;
    }
  }
  EXPECT_GE(f[3].length, 23) << "the longest fixed document text fits";
}

TEST_F(OfficeTablesTest, FieldWidthIsTheOpenTablesOrTheFallback) {
  auto area = xbase::WorkArea::open(table_path(dir_, "ZAZIDOV"), {});
  ASSERT_TRUE(area) << area.status().to_string();
  EXPECT_EQ(field_width(**area, "PRZEDS", 99), kPrzedsWidth);
  EXPECT_EQ(field_width(**area, "zaklad"), kZakladWidth);
  EXPECT_EQ(field_width(**area, "NOSUCH", 25), 25);
  EXPECT_EQ(field_width(**area, "NOSUCH"), 0);
}

TEST_F(OfficeTablesTest, FirstOrdersAreKeyedByThePeriodKeyThenEntryNumber) {
  auto z = xbase::WorkArea::open(table_path(dir_, "ZAZIDOV"), {});
  ASSERT_TRUE(z);
  struct Row {
    const char* przeds;
    int lp;
    core::Date date;
  } rows[] = {{"AB CD", 12, core::Date::from_ymd(2025, 3, 20)},
              {"AB CD", 3, core::Date::from_ymd(2025, 3, 31)},
              {"AB CD", 2, core::Date::from_ymd(2025, 4, 1)},
              {"AB C", 1, core::Date::from_ymd(2025, 3, 1)}};
  for (const auto& r : rows) {
    ASSERT_TRUE((*z)->append_blank());
    ASSERT_TRUE((*z)->set_char("PRZEDS", r.przeds));
    ASSERT_TRUE((*z)->set_char("ZAKLAD", "1"));
    ASSERT_TRUE((*z)->set_decimal("LP", core::Decimal::from_int(r.lp)));
    ASSERT_TRUE((*z)->set_date("DATA_PRZCH", r.date));
    ASSERT_TRUE((*z)->commit());
    ASSERT_TRUE((*z)->unlock_all());
  }
  // A month's entries are one key range, in entry-number order.
  const std::string march = period_key("AB CD", "1", 2025, 3);
  EXPECT_EQ(march, "AB CD     1202503");
  ASSERT_TRUE((*z)->set_scope_top(xbase::Value(march)));
  ASSERT_TRUE((*z)->set_scope_bottom(xbase::Value(march)));
  EXPECT_EQ(*(*z)->key_count(), 2u);
  ASSERT_TRUE((*z)->go_top());
  EXPECT_EQ((*z)->get_decimal("LP"), core::Decimal::from_int(3));
  ASSERT_TRUE((*z)->go_bottom());
  EXPECT_EQ((*z)->get_decimal("LP"), core::Decimal::from_int(12));

  auto r = xbase::WorkArea::open(table_path(dir_, "RYCZAL_S"), {});
  ASSERT_TRUE(r);
  ASSERT_TRUE((*r)->append_blank());
  ASSERT_TRUE((*r)->set_char("PRZEDS", "AB CD"));
  ASSERT_TRUE((*r)->set_char("ZAKLAD", "1"));
  ASSERT_TRUE((*r)->set_decimal("ROK", core::Decimal::from_int(2025)));
  ASSERT_TRUE((*r)->set_decimal("MIESIAC", core::Decimal::from_int(3)));
  ASSERT_TRUE((*r)->commit());
  auto found = (*r)->seek(xbase::Value(march));
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);
  EXPECT_EQ((*r)->order_info(1)->key_length, int(march.size())) << "the whole key";
}

TEST(OfficeTablesDir, SitsInTheConfigurationDirectory) {
  xtarnvik::set_config_dir("/tmp/an-office");
  EXPECT_EQ(office_tables_dir(), "/tmp/an-office/DANE/");
  EXPECT_EQ(table_path("/tmp/an-office/DANE/", "RYCZ_STA"), "/tmp/an-office/DANE/RYCZ_STA.DBF");
  xtarnvik::set_config_dir("");
}

}  // namespace
}  // namespace xveldra
