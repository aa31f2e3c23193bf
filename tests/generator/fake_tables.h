// Exchange tables held in memory, for document tests without table files.
#pragma once

#include <string>
#include <vector>

#include "generator/exchange_tables.h"

namespace generator::testing {

class FakeTables : public ExchangeTables {
 public:
  // Layout of the rows "table": 12 or 15 fields. Reading it as the other
  // variant fails as a table of the wrong layout does.
  int row_fields = 12;
  bool connect_ok = true, header_ok = true, subject_ok = true, rows_ok = true;
  HeaderData header;
  SubjectData subject;
  std::vector<RowData> rows_data;
  // Every call is noted here when set (the object itself ends with the run).
  std::vector<std::string>* calls = nullptr;

  FakeTables() = default;
  FakeTables(const FakeTables&) = delete;
  FakeTables& operator=(const FakeTables&) = delete;
  ~FakeTables() override { note("destroyed"); }
  void note(const std::string& what) {
    if (calls) calls->push_back(what);
  }

  bool connect(const std::string& d) override { note("connect " + d); return connect_ok; }
  void disconnect() override { note("disconnect"); }
  bool open_header(const std::string& p) override { note("header " + p); return header_ok; }
  bool open_subject(const std::string& p) override { note("subject " + p); return subject_ok; }
  void close_header_and_subject() override { note("close tables"); }
  bool open_rows() override { note("rows"); return rows_ok; }
  void close_rows() override { note("close rows"); }
  HeaderData read_header() override { return header; }
  SubjectData read_subject() override { return subject; }
  RowCursor& rows() override { return cursor_; }

 private:
  class Cursor : public RowCursor {
   public:
    explicit Cursor(FakeTables& t) : t_(t) {}
    bool empty() const override { return t_.rows_data.empty(); }
    void first() override { i_ = 0; }
    bool eof() const override { return i_ >= t_.rows_data.size(); }
    void next() override { ++i_; }
    void read_2016(RowData& row) override {
      if (t_.row_fields != 12) throw TableError("Pole K12 w bazie EPWIERSZ.dbf ma typ N zamiast D");
      row = t_.rows_data[i_];
    }
    void read_2022(RowData& row) override {
      if (t_.row_fields != 15) throw TableError("Brak pola K13 w bazie EPWIERSZ.dbf");
      row = t_.rows_data[i_];
    }

   private:
    FakeTables& t_;
    size_t i_ = 0;
  };
  Cursor cursor_{*this};
};

}  // namespace generator::testing
