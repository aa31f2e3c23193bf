// What the generator reads of the three exchange tables (their layouts in
// exchange/jpk_exchange.h), behind a small interface so that the document run
// does not depend on the table layer.
//
// Texts come as stored, trailing blanks included, byte for byte. A field
// that is missing from a table, of a type the reader cannot take, or a
// number field whose text is no number, throws TableError: the run cannot
// go on, and the top of the program logs it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "generator/run_error.h"

namespace generator {

class TableError : public RunError {
 public:
  using RunError::RunError;
};

// A date field whose stored text is no date reads as the empty date; the
// first such field of a record is noted with its text, so that the record
// can be refused by name instead of giving an empty date.
struct UnreadableDate {
  std::string field;  // "" when every date of the record read
  std::string text;   // as stored
};

// The header record: the one with the lowest `DWYTW`.
struct HeaderData {
  uint32_t record = 0;  // its record number; 0 when the table holds no live record
  int64_t warform = 0;  // the form variant (blank = 0)
  core::Date dod;       // first day of the reporting period
  core::Date ddo;       // last day
  std::string kodwal;
  std::string kodurzedu;
  UnreadableDate unreadable;
};

// The subject record: the one with the lowest `NAZWA`.
struct SubjectData {
  uint32_t record = 0;  // 0 when the table holds no live record
  std::string nip, nazwa, regon, kodkraju, wojewodz, powiat, gmina, ulica, nrdomu, nrlokalu,
      miejscow, kod, poczta;
};

// One row of the rows table. The 2016 layout fills k5..k11 (amounts[0..6])
// and k12_date; the 2022 layout fills k5..k14 (amounts[0..9]) and k15.
struct RowData {
  int64_t k1 = 0;
  core::Date k2, k3;
  std::string k4;
  std::array<core::Decimal, 10> amounts{};  // K5 .. K14
  core::Date k12_date;
  std::string k15;
  UnreadableDate unreadable;

  const core::Decimal& k(int n) const { return amounts[size_t(n - 5)]; }
};

class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // True when the table holds no live record.
  virtual bool empty() const = 0;
  virtual void first() = 0;
  virtual bool eof() const = 0;
  virtual void next() = 0;
  virtual void read_2016(RowData& row) = 0;
  virtual void read_2022(RowData& row) = 0;
};

class ExchangeTables {
 public:
  virtual ~ExchangeTables() = default;
  // Makes the directory (ending with "/") the place of the tables.
  virtual bool connect(const std::string& directory) = 0;
  virtual void disconnect() = 0;
  // Opens prefix + "NAGL.dbf" exclusively and finds its record: the first
  // in the order of `DWYTW` (of equal values the first stored).
  virtual bool open_header(const std::string& prefix) = 0;
  // The same for prefix + "PODM1.dbf" in the order of `NAZWA`.
  virtual bool open_subject(const std::string& prefix) = 0;
  virtual void close_header_and_subject() = 0;
  // Opens "EPWIERSZ.dbf" exclusively, ordered by `K1` and then by record
  // number, every record not marked deleted taking part.
  virtual bool open_rows() = 0;
  virtual void close_rows() = 0;

  virtual HeaderData read_header() = 0;
  virtual SubjectData read_subject() = 0;
  virtual RowCursor& rows() = 0;
};

}  // namespace generator
