#include "exchange/jpk_exchange.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace exchange {
namespace {

struct Expected {
  JpkRows layout;
  const char* remark_type;  // D before 2022, C from 2022
  const char* total;
};

// The writer puts every value into the field the names give: each name is
// a field of its layout of the type its value needs, no two values share a
// field, and no field of the layout is left without a name.
TEST(JpkRowNames, NameEveryFieldOfTheirLayoutOnceWithItsType) {
  for (const Expected& e : {Expected{JpkRows::k2016, "D", "K10"}, Expected{JpkRows::k2022, "C", "K14"}}) {
    SCOPED_TRACE(e.total);
    const std::vector<xbase::FieldDef>& layout = jpk_rows_fields(e.layout);
    const JpkRowNames& n = jpk_row_names(e.layout);
    std::set<std::string> named;
    auto expect = [&](const char* name, const std::string& type, int decimals) {
      const xbase::FieldDef* f = jpk_field(layout, name);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_EQ(std::string(1, f->type), type) << name;
      EXPECT_EQ(f->decimals, decimals) << name;
      EXPECT_TRUE(named.insert(name).second) << name << " named twice";
    };
    expect(n.number, "N", 0);
    expect(n.entry_date, "D", 0);
    expect(n.revenue_date, "D", 0);
    expect(n.document, "C", 0);
    ASSERT_EQ(n.rates.size(), jpk_field_rates(e.layout).size());
    for (const char* rate : n.rates) expect(rate, "N", 2);
    expect(n.total, "N", 2);
    EXPECT_STREQ(n.total, e.total);
    EXPECT_LE(n.summed, n.rates.size());
    expect(n.remark, e.remark_type, 0);
    EXPECT_EQ(named.size(), layout.size());
  }
}

// The total is the sum of the rate fields that stand before it in the
// layout: K5..K9 before 2022 (K11, at 10 %, after it), K5..K13 from 2022.
TEST(JpkRowNames, TheTotalSumsTheRateFieldsBeforeIt) {
  for (JpkRows layout : {JpkRows::k2016, JpkRows::k2022}) {
    const std::vector<xbase::FieldDef>& fields = jpk_rows_fields(layout);
    const JpkRowNames& n = jpk_row_names(layout);
    auto position = [&](const char* name) { return jpk_field(fields, name) - fields.data(); };
    for (size_t i = 0; i < n.rates.size(); ++i) {
      EXPECT_EQ(i < n.summed, position(n.rates[i]) < position(n.total)) << n.rates[i];
    }
  }
}

}  // namespace
}  // namespace exchange
