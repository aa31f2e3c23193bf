// Fuzzes the key and FOR expression compiler and evaluator. Their texts come
// from index files that other programs write, so any text must compile to a
// tree or to an error, and a compiled tree must evaluate to a value of the
// type it announced or to an error: never a crash, a hang or a call of
// anything by name.
//
// The input is the expression text; the record it is evaluated against has
// one field of each kind the tables use.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"
#include "xbase/expr/expr.h"

namespace {

class Record : public xbase::RecordContext {
 public:
  std::optional<xbase::Value> field(std::string_view alias, std::string_view name) const override {
    if (name == "PRZEDS") return xbase::Value(std::string("E00001"));
    if (name == "ZAKLAD") return xbase::Value(std::string("1"));
    if (name == "LP") return xbase::Value(core::Decimal::from_int(42));
    if (name == "KWOTA") return xbase::Value(core::Decimal::from_units(-1234567, 2));
    if (name == "DATA_PRZCH") return xbase::Value(core::Date::from_ymd(2024, 2, 29));
    if (name == "PUSTA") return xbase::Value(core::Date());
    if (name == "ZUS_WLAS") return xbase::Value(true);
    if (name == "UWAGI") return xbase::Value(std::string(60, ' '));
    return std::nullopt;
  }
  std::optional<xbase::FieldSize> field_size(std::string_view alias,
                                             std::string_view name) const override {
    if (name == "LP") return xbase::FieldSize{5, 0};
    if (name == "KWOTA") return xbase::FieldSize{12, 2};
    return std::nullopt;
  }
  uint32_t recno() const override { return 7; }
  bool deleted() const override { return false; }
  core::CodePage code_page() const override { return core::CodePage::kCp852; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Record rec;
  auto compiled = xbase::Expression::compile(text, rec);
  if (!compiled.is_ok()) return 0;
  auto value = compiled.value().eval(rec);
  if (value.is_ok() && value.value().type() != compiled.value().type()) abort();
  return 0;
}
