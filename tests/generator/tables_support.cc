// Exchange tables for the generator's tests, written with the table layer.
#include "tables_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/byte_order.h"
#include "core/codepage.h"
#include "xbase/work_area.h"

namespace generator::testing {

using xbase::FieldDef;

namespace {

core::Decimal amount(const char* text) { return *core::Decimal::parse(text); }

// Polish letters of the fixture texts, given in UTF-8 and stored in the
// table's own code page.
std::string in_page(const std::string& utf8, core::CodePage cp) { return core::from_utf8(utf8, cp); }

void check(const core::Status& s) { ASSERT_TRUE(s.is_ok()) << s.to_string(); }

}  // namespace

const Row kRows[] = {
    {3, "FV 3/2020", {"0", "0", "100.00", "0", "0", "100.00", "0", "0", "0", "100.00"}, "20200215", ""},
    {1, " RK 1/01 & ", {"10.10", "0", "1000.50", "0", "0", "1010.60", "5", "0", "0", "1010.60"}, "", "zwrot część"},
    {2, "Paragon Łódź", {"0", "0", "0", "0", "2.5", "2.50", "0", "0", "1.25", "3.75"}, "", ""},
    {2, "Paragon Żółw", {"0", "0", "0", "-1", "0", "-1.00", "0", "0", "0", "-1.00"}, "19000101", "   "},
};

void make_header(const std::string& dir, core::CodePage cp, const std::string& warform) {
  const std::vector<FieldDef> fields = {{"WARFORM", 'N', 2, 0}, {"DOD", 'D', 8, 0},
                                        {"DDO", 'D', 8, 0},     {"KODWAL", 'C', 3, 0},
                                        {"KODURZEDU", 'C', 4, 0}, {"DWYTW", 'C', 14, 0}};
  check(xbase::create_table(dir + "EPNAGL.DBF", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPNAGL.DBF", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.append_blank());
  if (!warform.empty()) check(t.set_decimal("WARFORM", amount(warform.c_str())));
  check(t.set_date("DOD", core::Date::from_ymd(2020, 1, 1)));
  check(t.set_date("DDO", core::Date::from_ymd(2020, 3, 31)));
  check(t.set_char("KODWAL", "PLN"));
  check(t.set_char("KODURZEDU", "1471"));
  check(t.set_char("DWYTW", "20200401120000"));
  check(t.close());
}

void make_subject(const std::string& dir, core::CodePage cp, int nazwa_width) {
  std::vector<FieldDef> fields;
  for (const char* name : {"NIP", "NAZWA", "REGON", "KODKRAJU", "WOJEWODZ", "POWIAT", "GMINA",
                           "ULICA", "NRDOMU", "NRLOKALU", "MIEJSCOW", "KOD", "POCZTA"}) {
    fields.push_back({name, 'C', std::string(name) == "NAZWA" ? nazwa_width : 40, 0});
  }
  check(xbase::create_table(dir + "EPPODM1.DBF", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPPODM1.DBF", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.append_blank());
  check(t.set_char("NIP", "PL 526-000-12-46"));
  check(t.set_char("NAZWA", in_page("Przedsiębiorstwo \"Żółć\" & Syn ŁÓDŹ Śląsk", cp)));
  check(t.set_char("REGON", "012345678"));
  check(t.set_char("KODKRAJU", "PL"));
  check(t.set_char("WOJEWODZ", in_page("łódzkie", cp)));
  check(t.set_char("POWIAT", in_page("Łódź", cp)));
  check(t.set_char("GMINA", in_page("Łódź", cp)));
  check(t.set_char("ULICA", in_page("Piotrkowska", cp)));
  check(t.set_char("NRDOMU", "104"));
  check(t.set_char("NRLOKALU", "2a"));
  check(t.set_char("MIEJSCOW", in_page("Łódź", cp)));
  check(t.set_char("KOD", "90926"));
  check(t.set_char("POCZTA", in_page("Łódź", cp)));
  check(t.close());
}

void make_rows(const std::string& dir, core::CodePage cp, int layout, bool with_rows,
               const std::vector<int>& order, const FieldDef& k1) {
  std::vector<FieldDef> fields = {k1, {"K2", 'D', 8, 0}, {"K3", 'D', 8, 0},
                                  {"K4", 'C', 25, 0}};
  if (layout == 12) {
    for (int k = 5; k <= 11; ++k) fields.push_back({"K" + std::to_string(k), 'N', k == 10 ? 13 : 12, 2});
    fields.push_back({"K12", 'D', 8, 0});
  } else {
    for (int k = 5; k <= 14; ++k) fields.push_back({"K" + std::to_string(k), 'N', k == 10 ? 13 : 12, 2});
    fields.push_back({"K15", 'C', 256, 0});
  }
  check(xbase::create_table(dir + "EPWIERSZ.dbf", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPWIERSZ.dbf", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.index_on("jeden", "str( RECNO (), 7 )", "! DELETED()"));
  for (int i : order) {
    if (!with_rows) break;
    const Row& r = kRows[i];
    check(t.append_blank());
    check(t.set_decimal("K1", core::Decimal::from_int(r.k1)));
    check(t.set_date("K2", core::Date::from_ymd(2020, 3, 31)));
    check(t.set_date("K3", core::Date::from_ymd(2020, 1 + r.k1 % 3, 10)));
    check(t.set_char("K4", in_page(r.k4, cp)));
    const int last = layout == 12 ? 11 : 14;
    for (int k = 5; k <= last; ++k) {
      if (layout == 12 && k == 12) continue;
      check(t.set_decimal("K" + std::to_string(k), amount(r.k5_amounts[k - 5])));
    }
    if (layout == 12) {
      check(t.set_date("K12", core::Date::from_dtos(r.k12_date)));
    } else {
      check(t.set_char("K15", in_page(r.k15, cp)));
    }
  }
  if (with_rows) {
    // A record marked deleted takes part in nothing.
    check(t.append_blank());
    check(t.set_decimal("K1", core::Decimal::from_int(2)));
    check(t.set_char("K4", "usuni\xeaty"));
    check(t.delete_record());
  }
  check(t.close());
}

void make_many_rows(const std::string& dir, int count) {
  std::vector<FieldDef> fields = {{"K1", 'N', 6, 0}, {"K2", 'D', 8, 0}, {"K3", 'D', 8, 0},
                                  {"K4", 'C', 25, 0}};
  for (int k = 5; k <= 11; ++k) fields.push_back({"K" + std::to_string(k), 'N', k == 10 ? 13 : 12, 2});
  fields.push_back({"K12", 'D', 8, 0});
  const std::string path = dir + "EPWIERSZ.dbf";
  check(xbase::create_table(path, fields, {core::CodePage::kCp852, true}));
  std::string file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t header_length = core::get_le16(file.data() + 8), record_length = core::get_le16(file.data() + 10);
  file.resize(header_length);
  auto right = [](const std::string& text, size_t width) {
    return std::string(width - text.size(), ' ') + text;
  };
  std::string rec;
  for (int i = 0; i < count; ++i) {
    const int lp = 1 + int((int64_t(i) * 7919) % count);
    rec = " " + right(std::to_string(lp), 6) + "20200331" + "20200310";
    const std::string doc = "FV " + std::to_string(i + 1) + "/2020";
    rec += doc + std::string(25 - doc.size(), ' ');
    for (int k = 5; k <= 11; ++k) {
      const std::string v = k == 7 || k == 10 ? std::to_string(lp % 1000) + ".25" : "0.00";
      rec += right(v, k == 10 ? 13 : 12);
    }
    rec += std::string(8, ' ');
    if (rec.size() != record_length) ADD_FAILURE() << "record length " << rec.size();
    file += rec;
  }
  file += '\x1A';
  for (int b = 0; b < 4; ++b) file[4 + b] = char((uint32_t(count) >> (8 * b)) & 0xFF);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file;
}

void add_structural_index(const std::string& dir) {
  const std::pair<const char*, const char*> tags[] = {
      {"EPNAGL.DBF", "DWYTW"}, {"EPPODM1.DBF", "NAZWA"}, {"EPWIERSZ.dbf", "K1"}};
  for (const auto& [table, key] : tags) {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto a = xbase::WorkArea::open(dir + table, o);
    ASSERT_TRUE(a.is_ok()) << table;
    check(a.value()->index_on("T" + std::string(key), key, "", false));
    check(a.value()->close());
  }
}

}  // namespace generator::testing
