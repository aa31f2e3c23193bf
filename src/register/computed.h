// The computed entries of the add menu: the tax due entry "p" (the tax of
// every rate column), the tax after deductions entry "s" (one amount) and
// the stock-taking entry "r" (periods before 2019). Each window fills the
// blank, locked entry the key handler appended (entry date, enterprise and
// plant set) in its record buffer and answers whether it was accepted; the
// key handler then books it. None changes the period record.
#pragma once

#include "register/session.h"

namespace reg {

bool tax_due_window(Session& s);
bool tax_after_deductions_window(Session& s);
bool stock_taking_window(Session& s);

}  // namespace reg
