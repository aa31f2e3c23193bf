// Exchange tables for the generator's tests, written with the table layer:
// a header, a subject and a rows table whose texts hold Polish letters in
// the table's own code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "xbase/format/dbf.h"

namespace generator::testing {

struct Row {
  int k1;
  const char* k4;  // UTF-8
  const char* k5_amounts[10];
  const char* k12_date;  // 2016 layout: "yyyymmdd" or ""
  const char* k15;       // 2022 layout, UTF-8
};

// Four rows, with two entries numbered 2 (numbers repeat across months):
// all are written, by number and then in the order stored. Stored in the
// order 0, 1, 2, 3 they are out of entry order.
extern const Row kRows[4];

void make_header(const std::string& dir, core::CodePage cp, const std::string& warform);
void make_subject(const std::string& dir, core::CodePage cp, int nazwa_width = 120);
// The rows table in the 12- or 15-field layout; `order` lists the rows of
// kRows in the order they are stored. After them comes one record marked
// deleted (numbered 2), which takes part in nothing.
void make_rows(const std::string& dir, core::CodePage cp, int layout, bool with_rows = true,
               const std::vector<int>& order = {0, 1, 2, 3},
               const xbase::FieldDef& k1 = {"K1", 'N', 5, 0});

// A rows table of `count` entries in the 12-field layout, stored out of
// entry order, written straight to the file (fast enough for tables that
// keep the program busy for a while).
void make_many_rows(const std::string& dir, int count);
// Overwrites the stored text of `field` in record `recno` of a table (the
// text padded with blanks to the field's width): what another writer, or a
// damaged file, may hold.
void store_text(const std::string& path, uint32_t recno, const std::string& field,
                const std::string& text);
// Gives each table a tag of its own, as a program that keeps a structural
// index would: the tables get the structural-index mark and a .cdx file.
void add_structural_index(const std::string& dir);

}  // namespace generator::testing
