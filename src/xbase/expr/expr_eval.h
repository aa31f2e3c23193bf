// The evaluator of index key and FOR expressions: walks the parser's tree
// over the current record(s).
//
// Text comparison follows xBase with SET EXACT OFF (see expr.h); .AND.,
// .OR. and IIF evaluate only what they need.
#pragma once

#include "core/status.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/expr_node.h"
#include "xbase/format/value.h"

namespace xbase::expr {

// The value of the tree `n` for the record(s) `ctx` shows; fails only on
// values (a division by zero, a length out of range, a field whose type
// changed since the expression was compiled).
core::Status eval_node(const Expression::Node& n, const RecordContext& ctx, Value& out);

}  // namespace xbase::expr
