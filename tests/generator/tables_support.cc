// Exchange tables for the generator's tests, written with the table layer.
#include "tables_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/byte_order.h"
#include "core/codepage.h"
#include "exchange/jpk_exchange.h"
#include "xbase/area/work_area.h"

namespace generator::testing {

using xbase::FieldDef;

namespace {

// Dereferences the parse result without a check, so every text given here must be one
// Decimal::parse accepts; the kRows amounts and the warform of make_header are the callers.
core::Decimal amount(const char* text) { return *core::Decimal::parse(text); }

// Polish letters of the fixture texts, given in UTF-8 and stored in the
// table's own code page.
std::string in_page(const std::string& utf8, core::CodePage cp) { return core::from_utf8(utf8, cp); }

// A failed status is recorded as a fatal gtest failure with its text. ASSERT_TRUE returns only
// from check itself, so the builder that called it goes on with its next step.
void check(const core::Status& s) { ASSERT_TRUE(s.is_ok()) << s.to_string(); }

}  // namespace

// Each row's amount for field K is k5_amounts[K - 5]. The 12-field layout uses the first seven (K5
// to K11) plus the yyyymmdd k12_date, which two rows leave empty; the 15-field layout uses all ten
// (K5 to K14) plus k15.
const Row kRows[] = {
    {3, "FV 3/2020", {"0", "0", "100.00", "0", "0", "100.00", "0", "0", "0", "100.00"}, "20200215", ""},
    {1, " RK 1/01 & ", {"10.10", "0", "1000.50", "0", "0", "1010.60", "5", "0", "0", "1010.60"}, "", "zwrot część"},
    {2, "Paragon Łódź", {"0", "0", "0", "0", "2.5", "2.50", "0", "0", "1.25", "3.75"}, "", ""},
    {2, "Paragon Żółw", {"0", "0", "0", "-1", "0", "-1.00", "0", "0", "0", "-1.00"}, "19000101", "   "},
};

// Writes EPNAGL.DBF with one header record: period 2020-01-01 to 2020-03-31, currency PLN, office
// code 1471 and a creation stamp. An empty warform leaves WARFORM blank; a non-empty one must
// parse as a number.
void make_header(const std::string& dir, core::CodePage cp, const std::string& warform) {
  check(xbase::create_table(dir + "EPNAGL.DBF", exchange::jpk_header_fields(), {cp, true}));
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

// Writes EPPODM1.DBF with one subject record. NAZWA takes nazwa_width characters, and the Polish
// texts are converted into cp before they are stored.
void make_subject(const std::string& dir, core::CodePage cp, int nazwa_width) {
  std::vector<FieldDef> fields = exchange::jpk_subject_fields();
  for (FieldDef& f : fields) {
    if (f.name == "NAZWA") f.length = nazwa_width;
    // Another writer keeps the NIP as written, with its country and dashes.
    if (f.name == "NIP") f.length = 16;
  }
  check(xbase::create_table(dir + "EPPODM1.DBF", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPPODM1.DBF", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.append_blank());
  // This text is exactly 16 characters, the width NIP was given above.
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

// Writes EPWIERSZ.dbf, first creating the rows tag while the table is empty. It then appends the
// kRows entries listed in order, followed by one deleted record. With with_rows false the table
// keeps only its tag and no records.
void make_rows(const std::string& dir, core::CodePage cp, int layout, bool with_rows,
               const std::vector<int>& order, const FieldDef& k1) {
  // Any layout other than 12 selects the 2022 fields.
  std::vector<FieldDef> fields =
      exchange::jpk_rows_fields(layout == 12 ? exchange::JpkRows::k2016 : exchange::JpkRows::k2022);
  // Field 0 is K1. Replacing it lets a test use a wide (N 10) or fractional (N 7,2) entry number
  // while every other field keeps the layout's own definition.
  fields[0] = k1;
  check(xbase::create_table(dir + "EPWIERSZ.dbf", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPWIERSZ.dbf", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.index_on(exchange::kJpkRowsTag, exchange::kJpkRowsTagKey, exchange::kJpkRowsTagFor));
  for (int i : order) {
    if (!with_rows) break;
    const Row& r = kRows[i];
    check(t.append_blank());
    check(t.set_decimal("K1", core::Decimal::from_int(r.k1)));
    check(t.set_date("K2", core::Date::from_ymd(2020, 3, 31)));
    // The month cycles with K1: K1 3 gives January, 1 gives February and 2 gives March.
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
    // The deleted record shares K1 2 with rows 2 and 3, so any reader that counted it would show a
    // third entry numbered 2.
    check(t.set_decimal("K1", core::Decimal::from_int(2)));
    check(t.set_char("K4", "usuni\xeaty"));
    check(t.delete_record());
  }
  check(t.close());
}

// Builds the file by hand. create_table gives an empty file whose header is kept. Then count
// fixed-width records are appended, followed by the end-of-file byte, and the record count is
// patched into bytes 4 to 7, low byte first.
void make_many_rows(const std::string& dir, int count) {
  std::vector<FieldDef> fields = exchange::jpk_rows_fields(exchange::JpkRows::k2016);
  fields[0].length = 6;
  const std::string path = dir + "EPWIERSZ.dbf";
  check(xbase::create_table(path, fields, {core::CodePage::kCp852, true}));
  std::string file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Header and record lengths are the 16-bit little-endian words at offsets 8 and 10 of the dBASE
  // header.
  const size_t header_length = core::get_le16(file.data() + 8), record_length = core::get_le16(file.data() + 10);
  file.resize(header_length);
  auto right = [](const std::string& text, size_t width) {
    return std::string(width - text.size(), ' ') + text;
  };
  std::string rec;
  for (int i = 0; i < count; ++i) {
    // The multiplication is done in 64 bits so it cannot overflow for large counts. With count 10,
    // record 1 (i 0) gets 1, record 2 gets 10 and record 3 gets 9.
    const int lp = 1 + int((int64_t(i) * 7919) % count);
    // The leading blank is the deletion flag, marking the record as not deleted; then come K1
    // right-aligned in 6 and the K2 and K3 dates.
    rec = " " + right(std::to_string(lp), 6) + "20200331" + "20200310";
    const std::string doc = "FV " + std::to_string(i + 1) + "/2020";
    rec += doc + std::string(25 - doc.size(), ' ');
    for (int k = 5; k <= 11; ++k) {
      // K7 and K10 hold lp % 1000 with ".25" (lp 1234 gives 234.25); every other amount is 0.00,
      // and K10 is 13 wide against 12.
      const std::string v = k == 7 || k == 10 ? std::to_string(lp % 1000) + ".25" : "0.00";
      rec += right(v, k == 10 ? 13 : 12);
    }
    // The blank K12 date ends the record; the check below flags any record whose length differs
    // from the header's.
    rec += std::string(8, ' ');
    if (rec.size() != record_length) ADD_FAILURE() << "record length " << rec.size();
    file += rec;
  }
  file += '\x1A';
  for (int b = 0; b < 4; ++b) file[4 + b] = char((uint32_t(count) >> (8 * b)) & 0xFF);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file;
}

// Reads the 32-byte fixed header only to learn the full header length, then rereads and parses the
// whole header. recno counts from 1, and the text goes at header_length + (recno - 1) *
// record_length + the field's offset. A text longer than the field fails the test.
void store_text(const std::string& path, uint32_t recno, const std::string& field,
                const std::string& text) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string head(32, '\0');
  f.read(head.data(), 32);
  head.resize(core::get_le16(head.data() + 8));
  f.seekg(0);
  f.read(head.data(), std::streamsize(head.size()));
  auto header = xbase::parse_dbf_header(head, UINT64_MAX);
  ASSERT_TRUE(header.is_ok()) << path;
  const int index = xbase::find_field(*header, field);
  ASSERT_GE(index, 0) << field;
  const FieldDef& def = header->fields[size_t(index)];
  ASSERT_LE(text.size(), size_t(def.length)) << field;
  const std::string stored = text + std::string(size_t(def.length) - text.size(), ' ');
  f.seekp(std::streamoff(header->header_length + uint64_t(recno - 1) * header->record_length +
                         header->offsets[size_t(index)]));
  f.write(stored.data(), std::streamsize(stored.size()));
  ASSERT_TRUE(f.good());
}

// Each table gets a tag named T plus its key field (TDWYTW, TNAZWA, TK1), keyed on that field with
// an empty filter.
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
