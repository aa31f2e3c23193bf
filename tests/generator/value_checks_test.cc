/*
 * Tests the value checks against schema files. Each schema's enumeration of tax office or currency
 * codes is read by plain text search. Every four-digit or three-letter code is then tried, so the
 * accepted set is compared with the list in full. Further tests cover fixed NIP cases and the
 * inclusive date bounds.
 */
#include "generator/value_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace generator {
namespace {

// The values of the enumeration of simple type `type` in a published
// schema file.
std::vector<std::string> enumeration(const std::string& file, const std::string& type) {
  // The simple type is found by searching the text for its opening tag. Each enumeration value is
  // then taken up to its closing quote, stopping at the type's end tag.
  const std::string xsd = testing::read_file(std::string(ZZ_SHARED_DIR) + "/reference/schemas/" + file);
  std::vector<std::string> values;
  const size_t start = xsd.find("<xsd:simpleType name=\"" + type + "\"");
  // An absent type gives an empty list, which the size assertion below then fails.
  if (start == std::string::npos) return values;
  const size_t end = xsd.find("</xsd:simpleType>", start);
  const std::string value = "<xsd:enumeration value=\"";
  for (size_t at = xsd.find(value, start); at < end; at = xsd.find(value, at + 1)) {
    const size_t from = at + value.size();
    values.push_back(xsd.substr(from, xsd.find('"', from) - from));
  }
  return values;
}

// The codes taken are exactly those of the schemas' lists.
TEST(ValueChecks, CodesAreThoseOfThePublishedLists) {
  struct Case {
    const char* file;
    const char* type;
    bool (*known)(std::string_view);
  };
  const Case cases[] = {
      {"2016/KodyUrzedowSkarbowych_v4-0E.xsd", "TKodUS", KnownTaxOffice},
      {"2020/KodyUrzedowSkarbowych_v6-0E.xsd", "TKodUS", KnownTaxOffice},
      {"kck/KodyCechKrajow_v3-0E.xsd", "currCode_Type", KnownCurrency},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> listed = enumeration(c.file, c.type);
    // More than 100 values guards against a search that matched the wrong block or nothing.
    ASSERT_GT(listed.size(), 100u);
    size_t known = 0;
    for (const std::string& code : listed) {
      EXPECT_TRUE(c.known(code)) << code;
      known += c.known(code) ? 1 : 0;
    }
    // Nothing beside the list: every code of its form that it lacks is refused.
    const bool digits = std::string(c.type) == "TKodUS";
    size_t taken = 0;
    if (digits) {
      for (int n = 0; n <= 9999; ++n) {
        std::string code = std::to_string(n);
        // Numbers are zero-padded to four digits: 7 becomes "0007".
        taken += KnownTaxOffice(std::string(4 - code.size(), '0') + code) ? 1 : 0;
      }
    } else {
      for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
          for (char d = 'A'; d <= 'Z'; ++d) taken += KnownCurrency(std::string{a, b, d}) ? 1 : 0;
    }
    // Each listed code must already be accepted, so a larger count here means a code outside the
    // list is also taken.
    EXPECT_EQ(taken, known);
  }
  // Wrong lengths, a leading space and lower case are refused by both checks.
  for (const char* code : {"", "147", "14711", " 147", "pln", "PL", "PLNN"}) {
    EXPECT_FALSE(KnownTaxOffice(code)) << code;
    EXPECT_FALSE(KnownCurrency(code)) << code;
  }
}

TEST(ValueChecks, NipAsTheSchemaTakesIt) {
  struct Case {
    const char* nip;
    bool accepted;
  } cases[] = {
      {"5260001246", true},  {"1111111111", true},  {"9999999999", true},
      {"0123456789", false}, {"1001234567", false}, {"526000124", false},
      {"52600012467", false}, {"526000124a", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NipAccepted(c.nip), c.accepted) << c.nip;
}

TEST(ValueChecks, DatesOfTheSchemasYears) {
  // The range is inclusive at both ends, 1900-01-01 through 2030-12-31, and a default Date is
  // refused.
  EXPECT_TRUE(DateInRange(core::Date::from_ymd(1900, 1, 1)));
  EXPECT_TRUE(DateInRange(core::Date::from_ymd(2030, 12, 31)));
  EXPECT_FALSE(DateInRange(core::Date::from_ymd(1899, 12, 31)));
  EXPECT_FALSE(DateInRange(core::Date::from_ymd(2031, 1, 1)));
  EXPECT_FALSE(DateInRange(core::Date()));
}

}  // namespace
}  // namespace generator
