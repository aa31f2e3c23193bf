// The expression subset of index keys and FOR conditions. Text is compiled
// once into a tree and evaluated against a record; an unknown name is a
// compile error, never a call of anything.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/status.h"
#include "xbase/format/value.h"

namespace xbase {

// Width and decimals of a numeric field.
struct FieldSize {
  int width = 0;
  int decimals = 0;
};

// What an expression can see of the current record(s).
class RecordContext {
 public:
  virtual ~RecordContext() = default;
  // Field by name, optionally qualified by an alias ("" = the own table).
  // nullopt when there is no such field. The expression passes names and
  // aliases upper case; implementations still compare case-insensitively.
  virtual std::optional<Value> field(std::string_view alias, std::string_view name) const = 0;
  virtual uint32_t recno() const = 0;
  virtual bool deleted() const = 0;
  // Code page of the texts, for UPPER() and text ordering.
  virtual core::CodePage code_page() const = 0;

  // Optional knowledge; the defaults keep a context minimal.
  //
  // The context of another work area, for `alias->(expression)`: the
  // expression in parentheses is evaluated there. nullptr when there is no
  // such alias. The default knows only "" (this context itself).
  virtual const RecordContext* alias_context(std::string_view alias) const {
    return alias.empty() ? this : nullptr;
  }
  // Width and decimals of a numeric field, so that STR(field) and
  // STRZERO(field) without a length use the field's width as xBase does.
  // nullopt when unknown: then the length is 10.
  virtual std::optional<FieldSize> field_size(std::string_view alias,
                                              std::string_view name) const {
    return std::nullopt;
  }
};

class Expression {
 public:
  // Compiles `text`. Supported: fields (with alias-> and FIELD->),
  // alias->(expression), string ('..' "..") number and logical literals
  // (.T. .F. .Y. .N.), + and - on texts, numbers and dates (date + number,
  // date - date), * / on numbers, unary -, STR, STRZERO, DTOS, STOD, UPPER,
  // LOWER, SUBSTR, LEFT, RIGHT, TRIM, RTRIM, LTRIM, ALLTRIM, YEAR, MONTH,
  // DAY, IIF, CHR, EMPTY, RECNO(), DELETED(), ! .NOT. .AND. .OR.,
  // = == != <> # < <= > >= $, parentheses. Names are case-insensitive.
  // `probe` is used to check field names and types; every operator and
  // function is type-checked here, so eval() fails only on values (a
  // division by zero, a length out of range).
  //
  // STR(n) and STRZERO(n) without a length take a numeric field's own
  // width and decimals (RecordContext::field_size), else 10 places and no
  // decimals.
  //
  // Text comparison follows xBase with SET EXACT OFF: `=` (and its
  // negations != <> #) is true when the right text is a prefix of the left
  // ("ABC" = "AB"); `==` compares exactly; < <= > >= order by the code
  // page's collation over the right text's length. .AND. and .OR. and IIF
  // evaluate only what they need.
  static core::Result<Expression> compile(std::string_view text, const RecordContext& probe);

  core::Result<Value> eval(const RecordContext& ctx) const;
  const std::string& text() const;
  // Type the expression yields (known after compile).
  ValueType type() const;

  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  struct Node;  // the compiled tree, defined in expr_node.h
  const Node& root() const { return *root_; }

 private:
  Expression();
  std::unique_ptr<Node> root_;
  std::string text_;
  ValueType type_ = ValueType::kNil;
};

}  // namespace xbase
