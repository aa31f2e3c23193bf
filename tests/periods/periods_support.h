// Helpers of the period tests over the deduction tests' small office.
#pragma once

#include <string>

#include "../support/office_support.h"
#include "register/totals.h"

namespace periods::testing {

using deductions::testing::Columns;
using deductions::testing::dec;
using deductions::testing::Office;

// A plant of the office's enterprise in the plant table.
void add_plant(Office& o, const std::string& code);
// Entry / period record of another plant than the current one.
void add_entry_of(Office& o, const std::string& zaklad, const core::Date& data_przch,
                  const std::string& kind, const Columns& przych);
void add_period_of(Office& o, const std::string& zaklad, int year, int month,
                   const Columns& revenue, int status = 0);
// Whether the plant's period record exists, and its totals and state.
bool has_period(Office& o, const std::string& zaklad, int year, int month);
reg::PeriodTotals period_of(Office& o, const std::string& zaklad, int year, int month);
int status_of(Office& o, const std::string& zaklad, int year, int month);

// Totals from columns: revenue, deductions from revenue, deduction from tax.
reg::PeriodTotals totals(const Columns& przych, const Columns& odlicz = {},
                         const char* odl_podat = "0");

core::Date day(int d, int m, int y);

}  // namespace periods::testing
