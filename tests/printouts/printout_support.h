// Printouts run on a small office: the register set open as the browse
// leaves it, the suite's printing values, a configuration directory whose
// reports directory receives the file device's output, and the output read
// back as UTF-8 lines, pages split at the form feeds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../support/office_support.h"

namespace printouts::testing {

using deductions::testing::Columns;
using deductions::testing::dec;

struct Printout {
  bool result = false;
  std::string file;  // the file written ("" when none)
  std::string text;  // its UTF-8 content
  std::vector<std::vector<std::string>> pages;  // lines of each printed page
};

class PrintOffice : public deductions::testing::Office {
 public:
  PrintOffice();
  ~PrintOffice();

  // The rates RY_STAW tells for the browsed year: column k gets k + 0.5.
  void set_rates();
  // The browse's state for a month (a quarter's first month when quarterly).
  void browse_period(int year, int month);
  // `n` revenue entries of the month, numbered from `first_lp`, amounts
  // varying with the number over the columns given.
  void add_entries(int year, int month, int first_lp, int n, const std::vector<int>& columns);

  // Runs `print` with the remarks answered, the output sent to the file
  // device and its message acknowledged.
  Printout print(const std::function<bool(reg::Session&)>& print, bool remarks);
};

// Every page's lines (title lines, then each table), and the widths: the
// lines of one table (rule to bottom rule) all have the same width in
// characters and every junction of a rule line stands over a separator or
// a junction of the lines around it. Empty when all holds, else what fails.
std::string check_tables(const Printout& p);

// The cells of a table line between its vertical bars, blanks dropped
// ("" for an empty cell); none for a rule line.
std::vector<std::string> table_cells(const std::string& line);

// The text of a golden file under tests/printouts/golden/, written from
// `actual` first on ZZ_UPDATE_GOLDEN=1 (tests/support/golden.h).
std::string golden(const std::string& name, const std::string& actual);

}  // namespace printouts::testing
