/*
 * Gives each printout test an office in its own configuration directory with fixed settings and
 * rates, and helpers to add entries and limit the browse to a period. print() answers a layout
 * function's prompts, runs it and reads back the file left in RAPORTY, split into pages at form
 * feeds and lines at newlines; check_tables and table_cells work on those lines.
 */
#include "printout_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/golden.h"
#include "register/periods.h"
#include "screen/keys.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"

namespace printouts::testing {

namespace fs = std::filesystem;

// The configuration directory is set before open_set opens the tables; the destructor clears it
// again.
PrintOffice::PrintOffice() {
  xtarnvik::set_config_dir(dir().string() + "/");
  open_set();
  s().suite.p_nazwa_z = "Sklep Pod Lipami";
  s().suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
  s().suite.p_licz_wie = 60;
  s().suite.p_graf = true;
  s().suite.p_10_cali = false;
  s().suite.dev_b_on = "\x1b" "E";
  s().suite.dev_b_off = "\x1b" "F";
  set_rates();
}

PrintOffice::~PrintOffice() { xtarnvik::set_config_dir(""); }

// Each of the ten rate columns gets its own value, from_units(k * 10 + 5, 1), for the year in
// rates_year.
void PrintOffice::set_rates() {
  s().suite.lib.rates_year = 2000;
  for (int k = 0; k < 10; ++k)
    s().suite.lib.current_rates[size_t(k)] = core::Decimal::from_units(k * 10 + 5, 1);
}

void PrintOffice::browse_period(int year, int month) {
  browse(year, month);
  limit_to_period();
}

// Each amount is lp * 10 + j with a fraction from 10 to 99: lp 3, index 1 gives 31.32 (3 * 7 + 1 =
// 22, plus 10); the day 1 + lp % 28 stays within 1 to 28.
void PrintOffice::add_entries(int year, int month, int first_lp, int n, const std::vector<int>& columns) {
  for (int i = 0; i < n; ++i) {
    const int lp = first_lp + i;
    Columns c;
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (size_t j = 0; j < columns.size(); ++j)
      texts.push_back(std::to_string(lp * 10 + int(j)) + "." + std::to_string(10 + (lp * 7 + int(j)) % 90));
    for (size_t j = 0; j < columns.size(); ++j) c[columns[j]] = texts[j].c_str();
    add_entry(core::Date::from_ymd(year, month, 1 + lp % 28), lp, "", c, "FV " + std::to_string(lp) + "/" + std::to_string(year));
  }
}

// Empties RAPORTY first so the only file found afterwards is this run's.
Printout PrintOffice::print(const std::function<bool(reg::Session&)>& print, bool remarks) {
  const fs::path reports = dir() / "RAPORTY";
  std::error_code ec;
  fs::remove_all(reports, ec);
  // The remarks answer (T or N), then Down and two Enters; every key must be used up.
  vt().add_keys({remarks ? int('T') : int('N'), screen::key::kDown, screen::key::kEnter, screen::key::kEnter});
  Printout p;
  p.result = print(s());
  EXPECT_EQ(vt().keys_left(), 0u);
  if (fs::exists(reports)) {
    for (const auto& e : fs::directory_iterator(reports)) p.file = e.path().string();
  }
  if (!p.file.empty()) {
    std::ifstream in(p.file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    p.text = ss.str();
    // Text starts on a first page and each form feed opens another; text after the last newline is
    // not kept.
    p.pages.emplace_back();
    std::string line;
    for (char c : p.text) {
      if (c == '\f') p.pages.emplace_back();
      else if (c == '\n') {
        p.pages.back().push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
  }
  return p;
}

namespace {

// Decodes UTF-8 by the lead byte's count of continuation bytes: E2 94 82 gives 2, then 0x94, then
// 0x2502; continuation bytes missing at the end are skipped.
std::u32string u32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    char32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    for (int k = 1; k <= extra && i + size_t(k) < s.size(); ++k) cp = (cp << 6) | ((unsigned char)s[i + size_t(k)] & 0x3F);
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

// Frame characters with a stroke leaving downward; up() lists those leaving upward; side and cross
// junctions are in both.
bool down(char32_t c) { return c == U'┌' || c == U'┐' || c == U'┬' || c == U'┼' || c == U'├' || c == U'┤'; }
bool up(char32_t c) { return c == U'└' || c == U'┘' || c == U'┴' || c == U'┼' || c == U'├' || c == U'┤'; }
bool vertical_at(const std::u32string& l, size_t i) {
  return i < l.size() && (l[i] == U'│' || up(l[i]) || down(l[i]));
}

}  // namespace

// Gathers each table from its top to its bottom line, then checks equal widths and that every
// upward stroke meets a downward one above and every downward stroke an upward one below; returns
// "" when nothing is found.
std::string check_tables(const Printout& p) {
  std::ostringstream err;
  for (size_t pg = 0; pg < p.pages.size(); ++pg) {
    std::vector<std::u32string> table;
    for (const std::string& raw : p.pages[pg]) {
      const std::u32string l = u32(raw);
      if (!l.empty() && l[0] == U'┌' && !table.empty()) err << "page " << pg + 1 << ": a table inside a table\n";
      if (!l.empty() && l[0] != U'┌' && table.empty() && (l[0] == U'│' || l[0] == U'├' || l[0] == U'└'))
        err << "page " << pg + 1 << ": a table without its top line\n";
      // Lines not starting with a frame character are left out without ending the table.
      if (l.empty() || (l[0] != U'┌' && l[0] != U'│' && l[0] != U'├' && l[0] != U'└')) continue;
      table.push_back(l);
      if (l[0] != U'└') continue;
      for (size_t i = 0; i < table.size(); ++i) {
        const std::u32string& t = table[i];
        if (t.size() != table[0].size()) err << "page " << pg + 1 << ": line of " << t.size() << " after " << table[0].size() << "\n";
        for (size_t c = 0; c < t.size(); ++c) {
          const bool has_up = t[c] == U'│' || up(t[c]);
          const bool has_down = t[c] == U'│' || down(t[c]);
          if (has_up && (i == 0 || !vertical_at(table[i - 1], c) || (table[i - 1][c] != U'│' && !down(table[i - 1][c]))))
            err << "page " << pg + 1 << " line " << i + 1 << " col " << c << ": nothing above\n";
          if (has_down && (i + 1 == table.size() || (table[i + 1][c] != U'│' && !up(table[i + 1][c]))))
            err << "page " << pg + 1 << " line " << i + 1 << " col " << c << ": nothing below\n";
        }
      }
      table.clear();
    }
    if (!table.empty()) err << "page " << pg + 1 << ": a table without its bottom line\n";
  }
  return err.str();
}

// Texts between consecutive bars with spaces removed, dropping what lies outside the first and
// last bar: "│ (1) │ 12.50 │" gives {"(1)", "12.50"}.
std::vector<std::string> table_cells(const std::string& line) {
  static const std::string bar = "\u2502";
  std::vector<std::string> out;
  size_t pos = line.find(bar);
  while (pos != std::string::npos) {
    const size_t next = line.find(bar, pos + bar.size());
    if (next == std::string::npos) break;
    std::string c;
    for (char ch : line.substr(pos + bar.size(), next - pos - bar.size()))
      if (ch != ' ') c += ch;
    out.push_back(c);
    pos = next;
  }
  return out;
}

std::string golden(const std::string& name, const std::string& actual) {
  return testing_support::golden_text(std::string(ZZ_SOURCE_DIR) + "/tests/printouts/golden/" + name, actual);
}

}  // namespace printouts::testing
