#include "exchange/jpk_exchange.h"

namespace exchange {

using xbase::FieldDef;

namespace {

FieldDef text(std::string name, int length) { return {std::move(name), 'C', length, 0}; }
FieldDef date(std::string name) { return {std::move(name), 'D', 8, 0}; }
FieldDef number(std::string name, int length, int decimals = 0) {
  return {std::move(name), 'N', length, decimals};
}

std::vector<FieldDef> rows(JpkRows layout) {
  const JpkRowNames& n = jpk_row_names(layout);
  std::vector<FieldDef> f = {number(n.number, 5), date(n.entry_date), date(n.revenue_date),
                             text(n.document, 25)};
  const int last_amount = layout == JpkRows::k2016 ? 11 : 14;
  for (int k = 5; k <= last_amount; ++k) {
    f.push_back(number("K" + std::to_string(k), k == 10 ? 13 : 12, 2));
  }
  f.push_back(layout == JpkRows::k2016 ? date(n.remark) : text(n.remark, 256));
  return f;
}

core::Decimal percent(const char* text) { return *core::Decimal::parse(text); }

}  // namespace

const std::vector<FieldDef>& jpk_header_fields() {
  static const std::vector<FieldDef> fields = {number("WARFORM", 2), number("CELZLOZ", 1),
                                               date("DOD"),          date("DDO"),
                                               text("KODWAL", 3),    text("KODURZEDU", 4),
                                               text("DWYTW", 14)};
  return fields;
}

const std::vector<FieldDef>& jpk_subject_fields() {
  static const std::vector<FieldDef> fields = {
      text("NIP", 10),      text("NAZWA", 120),   text("REGON", 14),  text("KODKRAJU", 2),
      text("WOJEWODZ", 36), text("POWIAT", 36),   text("GMINA", 36),  text("ULICA", 65),
      text("NRDOMU", 9),    text("NRLOKALU", 10), text("MIEJSCOW", 56), text("KOD", 8),
      text("POCZTA", 56)};
  return fields;
}

const std::vector<FieldDef>& jpk_rows_fields(JpkRows layout) {
  static const std::vector<FieldDef> k2016 = rows(JpkRows::k2016);
  static const std::vector<FieldDef> k2022 = rows(JpkRows::k2022);
  return layout == JpkRows::k2016 ? k2016 : k2022;
}

const std::vector<core::Decimal>& jpk_field_rates(JpkRows layout) {
  static const std::vector<core::Decimal> k2016 = {percent("20"), percent("17"), percent("8.5"),
                                                   percent("5.5"), percent("3"), percent("10")};
  static const std::vector<core::Decimal> k2022 = {
      percent("17"), percent("15"), percent("14"),  percent("12.5"), percent("12"),
      percent("10"), percent("8.5"), percent("5.5"), percent("3")};
  return layout == JpkRows::k2016 ? k2016 : k2022;
}

const JpkRowNames& jpk_row_names(JpkRows layout) {
  static const JpkRowNames k2016 = {
      "K1", "K2", "K3", "K4", {"K5", "K6", "K7", "K8", "K9", "K11"}, "K10", 5, "K12"};
  static const JpkRowNames k2022 = {
      "K1", "K2", "K3", "K4", {"K5", "K6", "K7", "K8", "K9", "K10", "K11", "K12", "K13"}, "K14", 9,
      "K15"};
  return layout == JpkRows::k2016 ? k2016 : k2022;
}

const FieldDef* jpk_field(const std::vector<FieldDef>& layout, std::string_view name) {
  for (const FieldDef& f : layout) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace exchange
