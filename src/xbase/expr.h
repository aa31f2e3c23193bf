// The expression subset of index keys and FOR conditions. Text is compiled
// once into a tree and evaluated against a record; an unknown name is a
// compile error, never a call of anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/status.h"
#include "xbase/value.h"

namespace xbase {

// What an expression can see of the current record(s).
class RecordContext {
 public:
  virtual ~RecordContext() = default;
  // Field by name, optionally qualified by an alias ("" = the own table).
  // nullopt when there is no such field.
  virtual std::optional<Value> field(std::string_view alias, std::string_view name) const = 0;
  virtual uint32_t recno() const = 0;
  virtual bool deleted() const = 0;
  // Code page of the texts, for UPPER().
  virtual core::CodePage code_page() const = 0;
};

class Expression {
 public:
  // Compiles `text`. Supported: fields (with alias->), string, number and
  // logical literals (.T. .F.), + and - on texts, numbers and dates,
  // * / on numbers, STR, STRZERO, DTOS, UPPER, SUBSTR, LEFT, RIGHT, TRIM,
  // RTRIM, LTRIM, ALLTRIM, YEAR, MONTH, DAY, IIF, RECNO(), DELETED(),
  // ! .NOT. .AND. .OR., = == != <> # < <= > >=, parentheses. Names are
  // case-insensitive. `probe` is used to check field names and types.
  static core::Result<Expression> compile(std::string_view text, const RecordContext& probe);

  core::Result<Value> eval(const RecordContext& ctx) const;
  const std::string& text() const;
  // Type the expression yields (known after compile).
  ValueType type() const;

  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  struct Node;  // the compiled tree, defined in expr.cc

 private:
  Expression();
  std::unique_ptr<Node> root_;
  std::string text_;
  ValueType type_ = ValueType::kNil;
};

}  // namespace xbase
