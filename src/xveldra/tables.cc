/*
 * Builds the office's fixed list of table definitions once and turns them into DBF files with
 * their structural indexes. It also gives the helpers that find a definition, build a table's path
 * and open a suite table for reading. build_tables is reached only through office_tables, whose
 * static list lives for the rest of the program, so pointers from find_table_def stay valid.
 * create_office_table writes the empty file, opens it exclusively, adds every tag, checks that
 * order 1 is the definition's first tag, makes it current and closes. period_key and przeds_code
 * build seek keys in the layout of the OKRES tag expressions.
 */
#include "xveldra/tables.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/text.h"
#include "xbase/area/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"

namespace xveldra {

namespace {

// Field shorthands in the order name, type, length, decimals. A date is always 8 wide and a
// logical 1, and amount gives every money field the shared N12.2 width.
xbase::FieldDef c(std::string name, int length) { return {std::move(name), 'C', length, 0}; }
xbase::FieldDef n(std::string name, int length, int decimals = 0) {
  return {std::move(name), 'N', length, decimals};
}
xbase::FieldDef d(std::string name) { return {std::move(name), 'D', 8, 0}; }
xbase::FieldDef l(std::string name) { return {std::move(name), 'L', 1, 0}; }
xbase::FieldDef amount(std::string name) { return n(std::move(name), kAmountWidth, kAmountDecimals); }

// Appends one amount field per number, named prefix plus the number, in the order given; for
// example {0, 4, 5} adds PRZYCH_0, PRZYCH_4 and PRZYCH_5.
void add_columns(std::vector<xbase::FieldDef>& fields, const std::string& prefix,
                 std::initializer_list<int> columns) {
  for (int k : columns) fields.push_back(amount(prefix + std::to_string(k)));
}

// The JPK subject's address, shared by the enterprise and the plant.
void add_address(std::vector<xbase::FieldDef>& f) {
  f.push_back(c("KODKRAJU", 2));
  f.push_back(c("WOJEWODZ", 36));
  f.push_back(c("POWIAT", 36));
  f.push_back(c("GMINA", 36));
  f.push_back(c("ULICA", 65));
  f.push_back(c("NRDOMU", 9));
  f.push_back(c("NRLOKALU", 10));
  f.push_back(c("MIEJSCOW", 56));
  f.push_back(c("KOD", 8));
  f.push_back(c("POCZTA", 56));
}

// Each block fills one TableDef and moves it into the list; the push order is the order
// office_tables and create_office_tables follow. A table's field order is its record layout, so a
// field inserted in the middle shifts every later one.
std::vector<TableDef> build_tables() {
  std::vector<TableDef> t;

  {  // The register: one record per entry.
    TableDef z{"ZAZIDOV", {}, {}};
    auto& f = z.fields;
    f = {n("LP", 5), d("DATA_WPISU"), d("DATA_PRZCH"), c("NR_DOW_SPR", 25),
         amount("PRZYCH_3"), amount("PRZYCH_2"), amount("PRZYCH_1"), c("STATUS_POZ", 1),
         c("UWAGI", 60), c("PRZEDS", kPrzedsWidth), c("ZAKLAD", kZakladWidth)};
    // PRZYCH_3, PRZYCH_2 and PRZYCH_1 are already placed among the leading fields, so these seven
    // complete income columns 0 to 9. They go after ZAKLAD so the leading fields keep the
    // positions described in tables.h.
    add_columns(f, "PRZYCH_", {0, 4, 5, 6, 7, 8, 9});
    f.push_back(c("WLASCICIEL", kPersonIdWidth));
    f.push_back(l("ZUS_WLAS"));
    f.push_back(l("ZDR_WLAS"));
    // One order only: every access goes through the period key, and each
    // further tag would cost every write of the largest table.
    z.tags = {{"OKRES",
               "PRZEDS+ZAKLAD+STR(YEAR(DATA_PRZCH),4)+STRZERO(MONTH(DATA_PRZCH),2)+STR(LP,5)",
               "", false}};
    t.push_back(std::move(z));
  }
  {  // Period records: one per enterprise, plant, year and month.
    TableDef r{"RYCZAL_S", {}, {}};
    auto& f = r.fields;
    f = {c("PRZEDS", kPrzedsWidth), c("ZAKLAD", kZakladWidth), n("ROK", 4), n("MIESIAC", 2),
         n("STATUS", 1)};
    // Ten income columns PRZYCH_0 to PRZYCH_9, then ten deduction columns ODLICZ_0 to ODLICZ_9,
    // all N12.2.
    add_columns(f, "PRZYCH_", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    add_columns(f, "ODLICZ_", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    f.push_back(amount("ODL_PODAT"));
    r.tags = {{"OKRES", "PRZEDS+ZAKLAD+STR(ROK,4)+STRZERO(MIESIAC,2)", "", false}};
    t.push_back(std::move(r));
  }
  {  // Persons: owners of enterprises.
    TableDef p{"PODATNIK", {}, {}};
    p.fields = {c("PODATNIK", kPersonIdWidth), c("NAZWISKO", 30), c("IMIE1", 20),
                c("IMIE2", 20), c("PESEL", 11), c("NIP", 10), d("DATA_UR"),
                c("SKARBOWY", kTaxOfficeWidth), c("ULICA", 65), c("NRDOMU", 9),
                c("NRLOKALU", 10), c("MIEJSCOW", 56), c("KOD", 8)};
    // ID finds a person by id. NAZWISKO sorts by surname and then first names, case-insensitively
    // because UPPER is applied to the joined text. ID sorts before NAZWISKO by name, so it becomes
    // order 1.
    p.tags = {{"ID", "PODATNIK", "", false},
              {"NAZWISKO", "UPPER(NAZWISKO+IMIE1+IMIE2)", "", false}};
    t.push_back(std::move(p));
  }
  {  // A person's monthly data.
    TableDef s{"PODATN_S", {}, {}};
    s.fields = {c("PODATNIK", kPersonIdWidth), n("ROK", 4), n("MIESIAC", 2), amount("UBEZP_ZDR"),
                amount("UBEZP_SPO")};
    s.tags = {{"OKRES", "PODATNIK+STR(ROK,4)+STRZERO(MIESIAC,2)", "", false}};
    t.push_back(std::move(s));
  }
  {  // Enterprises.
    TableDef e{"PRZEDS", {}, {}};
    auto& f = e.fields;
    f = {c("PRZEDS", kPrzedsWidth), c("NAZWA", 120), c("NAZWA_SKR", 30), c("NIP", 10),
         c("REGON", 14)};
    add_address(f);
    f.push_back(c("SKARBOWY", kTaxOfficeWidth));
    // Settles quarterly; the rate columns shown from 2022, as a string of
    // column digits in display order ("8530" = columns 8, 5, 3 and 0).
    f.push_back(l("KWARTAL"));
    f.push_back(c("KOL_STAW", 10));
    f.push_back(c("KATALOG", 8));  // name of its data directory
    // KOD sorts before NAZWA, so the code order is the table's first order.
    e.tags = {{"KOD", "PRZEDS", "", false},
              {"NAZWA", "UPPER(NAZWA_SKR)", "", false}};
    t.push_back(std::move(e));
  }
  {  // Plants of an enterprise.
    TableDef z{"ZAKLAD", {}, {}};
    auto& f = z.fields;
    f = {c("PRZEDS", kPrzedsWidth), c("ZAKLAD", kZakladWidth), c("NAZWA", 60)};
    add_address(f);
    z.tags = {{"ZAKLAD", "PRZEDS+ZAKLAD", "", false}};
    t.push_back(std::move(z));
  }
  {  // A plant's monthly data.
    TableDef z{"ZAKLAD_S", {}, {}};
    z.fields = {c("PRZEDS", kPrzedsWidth), c("ZAKLAD", kZakladWidth), n("ROK", 4),
                n("MIESIAC", 2), n("ZATRUDN", 5)};
    z.tags = {{"OKRES", "PRZEDS+ZAKLAD+STR(ROK,4)+STRZERO(MIESIAC,2)", "", false}};
    t.push_back(std::move(z));
  }
  {  // A plant's payer data for the social-insurance exchange (KEDU).
    TableDef k{"KEDUZAKL", {}, {}};
    k.fields = {c("PRZEDS", kPrzedsWidth), c("ZAKLAD", kZakladWidth), c("NIP", 10),
                c("REGON", 14), c("PESEL", 11), c("NAZWA_SKR", 31)};
    k.tags = {{"ZAKLAD", "PRZEDS+ZAKLAD", "", false}};
    t.push_back(std::move(k));
  }
  {  // Owners of an enterprise per year, with their monthly shares.
    TableDef w{"WLASNOSC", {}, {}};
    auto& f = w.fields;
    f = {c("PRZEDS", kPrzedsWidth), n("ROK", 4), c("PODATNIK", kPersonIdWidth), n("WYBRANY", 1)};
    // Twelve LICZ_ fields and then twelve MIAN_ fields, each N5, suffixed 1 to 12 without a
    // leading zero (LICZ_1 … LICZ_12).
    for (int m = 1; m <= 12; ++m) f.push_back(n("LICZ_" + std::to_string(m), 5));
    for (int m = 1; m <= 12; ++m) f.push_back(n("MIAN_" + std::to_string(m), 5));
    // ROK lists an enterprise's owners for a year; WLASCICIEL lists one person's years across
    // enterprises. ROK sorts first, so it is order 1.
    w.tags = {{"ROK", "PRZEDS+STR(ROK,4)+PODATNIK", "", false},
              {"WLASCICIEL", "PODATNIK+STR(ROK,4)", "", false}};
    t.push_back(std::move(w));
  }
  {  // Tax offices.
    TableDef s{"SKARBOWY", {}, {}};
    s.fields = {c("SKARBOWY", kTaxOfficeWidth), c("NAZWA", 60), c("ULICA", 65), c("NRDOMU", 9),
                c("MIEJSCOW", 56), c("KOD", 8), c("KONTO", 32)};
    s.tags = {{"SKARBOWY", "SKARBOWY", "", false}};
    t.push_back(std::move(s));
  }
  {  // Lump-sum rates in percent per year and rate column.
    TableDef r{"RYCZ_STA", {}, {}};
    r.fields = {n("ROK", 4)};
    // RYCZ_0 to RYCZ_9, each N5.2, so one record per year holds every rate column.
    for (int k = 0; k <= 9; ++k) r.fields.push_back(n("RYCZ_" + std::to_string(k), 5, 2));
    r.tags = {{"ROK", "STR(ROK,4)", "", false}};
    t.push_back(std::move(r));
  }
  return t;
}

}  // namespace

const std::vector<TableDef>& office_tables() {
  // A function-local static: built on the first call, then the same vector for the rest of the
  // program, so references and pointers into it never dangle.
  static const std::vector<TableDef> tables = build_tables();
  return tables;
}

const TableDef* find_table_def(std::string_view name) {
  for (const auto& t : office_tables()) {
    // Linear search in the fixed order; find_table_def("zazidov") returns the ZAZIDOV definition.
    if (core::ascii_iequal(t.name, name)) return &t;
  }
  return nullptr;
}

std::string office_tables_dir() {
  // Joins the configuration directory, DANE and a trailing backslash, and passes the result to
  // xmerlo::find_existing.
  return xmerlo::find_existing(xtarnvik::config_dir() + std::string(kTablesSubdir) + "\\");
}

std::string suite_tables_dir(const SuiteContext& ctx) {
  // An empty tables_dir in the library state means none was set.
  return ctx.lib.tables_dir.empty() ? office_tables_dir() : ctx.lib.tables_dir;
}

std::string table_path(const std::string& dir, std::string_view name) {
  std::string path = dir;
  // Adds a slash only when dir is non-empty and does not already end in one, so "D" with ZAKLAD
  // gives "D/ZAKLAD.DBF". An empty dir gives a bare "ZAKLAD.DBF".
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  path += ".DBF";
  return path;
}

core::Result<std::unique_ptr<xbase::WorkArea>> open_suite_table_to_read(const SuiteContext& suite,
                                                                        const char* name) {
  // Read-only open with the suite's Polish-letter standard as the code page and the library's
  // commit options; a failed open's status is returned unchanged.
  xbase::OpenOptions options;
  options.read_only = true;
  options.code_page = suite.p_pol;
  options.commits = suite.lib.commits;
  return xbase::WorkArea::open(table_path(suite_tables_dir(suite), name), options);
}

core::Status create_office_table(const std::string& dir, const TableDef& def, core::CodePage cp) {
  const std::string path = table_path(dir, def.name);
  xbase::CreateOptions create;
  create.code_page = cp;
  // overwrite lets a rebuild replace an existing table of the same name.
  create.overwrite = true;
  if (auto st = xbase::create_table(path, def.fields, create); !st) return st;
  xbase::OpenOptions open;
  // The new table is opened exclusively while its tags are built.
  open.exclusive = true;
  open.code_page = cp;
  auto area = xbase::WorkArea::open(path, open);
  if (!area) return area.status();
  for (const auto& tag : def.tags) {
    // A tag failure is reported with the table and tag names in front, e.g. "ZAZIDOV tag OKRES:
    // …", and no later tag is built.
    if (auto st = (*area)->index_on(tag.name, tag.key, tag.for_expr, tag.unique); !st) {
      return core::Status::invalid(def.name + " tag " + tag.name + ": " + st.message());
    }
  }
  if (!def.tags.empty()) {
    // Orders are numbered in the index file's tag order (by name): the
    // definitions name their tags so that the first one comes first.
    auto first = (*area)->order_info(1);
    if (!first || first->name != def.tags.front().name) {
      return core::Status::invalid(def.name + ": tag " + def.tags.front().name +
                                   " is not the first order");
    }
    // Makes the first tag the current order before closing.
    if (auto st = (*area)->set_order(1); !st) return st;
  }
  // The result is close's status, so a failure while closing reaches the caller.
  return (*area)->close();
}

core::Status create_office_tables(const std::string& dir, core::CodePage cp) {
  // Stops at the first table that fails; tables created before it stay in dir.
  for (const auto& def : office_tables()) {
    if (auto st = create_office_table(dir, def, cp); !st) return st;
  }
  return core::Status::ok();
}

// Copies each TagDef into a TagInfo in definition order. Only the name, key, filter and unique
// flag are set; the rebuild derives each key's type and width.
std::vector<xbase::TagInfo> tag_infos(const TableDef& def) {
  std::vector<xbase::TagInfo> tags;
  for (const TagDef& t : def.tags) {
    xbase::TagInfo info;
    info.name = t.name;
    info.key_expr = t.key;
    info.for_expr = t.for_expr;
    info.unique = t.unique;
    tags.push_back(std::move(info));
  }
  return tags;
}

// Pads or cuts to 10 characters, so "AB" becomes "AB" plus eight blanks, the form stored in PRZEDS
// and used as a key prefix.
std::string przeds_code(std::string_view przeds) { return core::padr(przeds, kPrzedsWidth); }

core::Status initial_field_values(xbase::WorkArea& area) {
  // Only numeric and logical fields are set; character and date fields keep what the blank append
  // left.
  for (const xbase::FieldDef& f : area.fields()) {
    core::Status st;
    if (f.type == 'N') st = area.set_decimal(f.name, core::Decimal());
    if (f.type == 'L') st = area.set_logical(f.name, false);
    if (!st) return st;
  }
  return core::Status::ok();
}

int field_width(const xbase::WorkArea& area, std::string_view name, int fallback) {
  const int i = area.field_index(name);
  // field_index returns a negative value for a missing name, which selects fallback.
  return i < 0 ? fallback : area.fields()[size_t(i)].length;
}

std::string period_key(std::string_view przeds, std::string_view zaklad, int year, int month) {
  // Example: "AB", "1", 2023, 5 gives "AB" plus eight blanks, then "1", "2023" and "05", 17
  // characters in all. This is the same text the OKRES tags compute, and a prefix of the ZAZIDOV
  // key, which adds LP.
  return przeds_code(przeds) + core::padr(zaklad, kZakladWidth) + core::str(year, 4) +
         core::strzero(month, 2);
}

}  // namespace xveldra
