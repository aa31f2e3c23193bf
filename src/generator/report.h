// The report run of the generator: the base `TRaport` (connection, header
// and subject tables, output directory and file name) and the Kervil
// document run `TRaport_EWP` (root, header, subject, rows, control).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"
#include "generator/exchange_tables.h"
#include "generator/jpk_tools.h"
#include "generator/log_file.h"
#include "generator/value_checks.h"
#include "generator/xml_writer.h"

namespace generator {

// The settings of one run, fixed by the command line.
struct RunSettings {
  int char_standard = 2;    // CP852 until the command line says otherwise
  std::string dbf_dir;      // ends with "/"
  std::string sub_dir;      // parameter 3, cleaned for use in a path
  std::string report_root;  // ends with "/", or empty
};

class TRaport {
 public:
  TRaport(TLogFile& log, ExchangeTables& tables, std::string dbf_dir, std::string prefix,
          std::string report_root, std::string sub_dir);
  virtual ~TRaport() = default;

  bool Connect();
  bool OpenTables(const std::string& prefix);
  void CloseTables();
  void Disconnect();
  // The prefix, the highest number found for it in the output directory
  // plus one (at least three digits) and ".xml"; "" when that number is
  // past the range of file numbers.
  std::string NextFileName(const std::string& prefix) const;
  // Creates the output root and the output directory when missing (one
  // level each); logs 1100 when the directory cannot be had.
  bool PrepareOutputDirectory();

  const std::string& file_name() const { return file_name_; }
  std::string output_directory() const { return output_root_ + output_sub_; }

 protected:
  TLogFile& log_;
  ExchangeTables& tables_;
  std::string dbf_dir_;
  std::string prefix_;
  std::string file_name_;
  std::string output_root_;
  std::string output_sub_;
  bool connected_ = false;
  bool tables_open_ = false;
};

// ---- elements of the document

class TNaglowek {
 public:
  void SetData(std::string form_code, std::string variant, std::string schema_version,
               int purpose, const LocalTime& created, const core::Date& from,
               const core::Date& to, std::string currency, std::string tax_office);
  bool WriteXml(TXML& xml) const;

 private:
  std::string form_code_, variant_, schema_version_;
  int purpose_ = 1;
  LocalTime created_;
  core::Date from_, to_;
  std::string currency_, tax_office_;
};

class TPodmiot1 {
 public:
  // `data` as read from the table; texts are trimmed and converted here.
  void SetData(const SubjectData& data, int64_t variant, int char_standard);
  bool WriteXml(TXML& xml) const;
  // The post code as written: both fields trimmed; five digits of a Polish
  // address become "NN-NNN"; anything else stays as it is.
  static std::string PostCode(std::string_view kod, std::string_view kodkraju);

 private:
  SubjectData data_;
  int64_t variant_ = 1;
  int char_standard_ = 2;
};

class TSumaCtrl {
 public:
  void SetData(std::string element, std::string count_name, int64_t count,
               std::string sum_name, const core::Decimal& sum);
  bool WriteXml(TXML& xml) const;

 private:
  std::string element_, count_name_, sum_name_;
  int64_t count_ = 0;
  core::Decimal sum_;
};

// A row of the 2016 variant (`TWiersz`, `K1`..`K12`) and of the 2022
// variant (`TWiersz3`, `K1`..`K15`); one object serves every record.
class RowObject {
 public:
  void SetData(const RowData& row, int char_standard) {
    row_ = &row;
    char_standard_ = char_standard;
  }

 protected:
  const RowData* row_ = nullptr;
  int char_standard_ = 2;
};

class TWiersz : public RowObject {
 public:
  bool WriteXml(TXML& xml) const;
};

class TWiersz3 : public RowObject {
 public:
  bool WriteXml(TXML& xml) const;
};

// Row writers: every record of the rows table in the order of `K1`, then
// record number; they count the rows written and sum `K10` (2016) or `K14`
// (2022). A row with a value the file cannot take stops them: it is not
// written, and Problem() tells which.
class RowWriter {
 public:
  bool WriteXml(TXML& xml);
  int64_t Count() const { return count_; }
  const core::Decimal& Sum() const { return sum_; }
  // The row that stopped the writer, and why.
  const std::optional<ValueProblem>& Problem() const { return problem_; }
  int64_t ProblemEntry() const { return problem_entry_; }

 protected:
  RowWriter(RowCursor& rows, int char_standard, bool v2022)
      : rows_(rows), char_standard_(char_standard), v2022_(v2022) {}

 private:
  RowCursor& rows_;
  int char_standard_;
  bool v2022_;
  TWiersz row_2016_;
  TWiersz3 row_2022_;
  int64_t count_ = 0;
  core::Decimal sum_;
  std::optional<ValueProblem> problem_;
  int64_t problem_entry_ = 0;  // `K1` of that row
};

class TWiersze : public RowWriter {
 public:
  TWiersze(RowCursor& rows, int char_standard) : RowWriter(rows, char_standard, false) {}
};

class TWiersze3 : public RowWriter {
 public:
  TWiersze3(RowCursor& rows, int char_standard) : RowWriter(rows, char_standard, true) {}
};

class TRaport_EWP : public TRaport {
 public:
  TRaport_EWP(TLogFile& log, ExchangeTables& tables, const RunSettings& settings,
              std::string prefix, Clock clock = SystemClock);

  bool OpenRows();
  void CloseRows();
  // Builds, saves and logs the document.
  bool Generate();

  // The root's attribute list of a variant (`WARFORM` below 3: 2016).
  static std::string RootAttributes(int64_t variant);

 private:
  // Logs that `table` holds no record; false.
  bool NoRecord(const std::string& operation, const char* table);
  // Logs a value the file cannot take, naming the table, its record and
  // the field; false.
  bool Refuse(const char* table, const std::string& record, const ValueProblem& problem);

  int char_standard_;
  Clock clock_;
  bool rows_open_ = false;
};

}  // namespace generator
