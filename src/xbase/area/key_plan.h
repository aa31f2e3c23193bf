// Keys of the common shapes computed straight from a record's bytes, for
// building tags in bulk: concatenations of character fields, literals,
// UPPER(), DTOS(), STR()/STRZERO() of numeric fields or of YEAR()/MONTH()/
// DAY() of dates, and a lone date or numeric field. Each piece is computed
// by the same functions the evaluator calls, so a plan gives the bytes the
// evaluator gives; a key of any other shape has no plan and is evaluated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "xbase/expr/expr.h"
#include "xbase/format/dbf.h"
#include "xbase/index/cdx.h"

namespace xbase {

class KeyPlan {
 public:
  // A plan for `key` over records of `header` whose keys are stored as
  // `info` says (type and length), or nullopt when the key has another
  // shape or names fields of another table.
  static std::optional<KeyPlan> make(const Expression& key, const DbfHeader& header,
                                     const TagInfo& info, core::CodePage cp);

  // The encoded key (info.key_length bytes) of `record` (flag byte
  // included, record_length bytes) into `out`.
  void encode(std::string_view record, std::string& out) const;

 private:
  enum class Piece { kLiteral, kChar, kUpper, kDtos, kStr, kStrzero, kDate, kNumber };
  enum class Source { kField, kYear, kMonth, kDay };
  struct Step {
    Piece piece = Piece::kLiteral;
    Source source = Source::kField;  // of the number STR/STRZERO format
    const FieldDef* field = nullptr;
    uint32_t offset = 0;             // of the field in the record
    int width = 0, decimals = 0;     // STR/STRZERO
    std::string literal;
    // The last field text formatted and what it gave: records in natural
    // order often repeat a date.
    mutable std::string seen, gave;
  };
  void format(const Step& s, std::string_view text, std::string& out) const;
  bool add_piece(const Expression::Node& n, const DbfHeader& header);
  bool field_of(const Expression::Node& n, const DbfHeader& header, char type, Step& step) const;

  std::vector<Step> steps_;
  KeyType type_ = KeyType::kChar;
  size_t length_ = 0;
  core::CodePage cp_ = core::CodePage::kNone;
};

}  // namespace xbase
