#include "generator/tables_dbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tables_support.h"
#include "test_util.h"
#include "generator/key_scan.h"
#include "xbase/format/dbf.h"
#include "xbase/area/work_area.h"

namespace generator {
namespace {

using testing::TempDir;

// The rows as the generator reads them: entry number and document number.
std::vector<std::string> read_rows(const std::string& dir, size_t batch_limit, bool v2022) {
  auto tables = MakeDbfExchangeTables(batch_limit);
  EXPECT_TRUE(tables->connect(dir));
  EXPECT_TRUE(tables->open_rows());
  std::vector<std::string> seen;
  RowData row;
  RowCursor& rows = tables->rows();
  for (rows.first(); !rows.eof(); rows.next()) {
    if (v2022) {
      rows.read_2022(row);
    } else {
      rows.read_2016(row);
    }
    seen.push_back(std::to_string(row.k1) + " " + row.k4.substr(0, 10));
  }
  tables->close_rows();
  tables->disconnect();
  return seen;
}

TEST(RowsOrder, EveryRecordByEntryNumberThenAsStored) {
  // kRows: 0 = "3 FV 3/2020", 1 = "1 RK 1/01", 2 = "2 Paragon \x9D..." (CP852), 3 = "2 Paragon \xBD..."
  struct Case {
    std::vector<int> stored;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {1, 2, 3, 0}},  // out of order
      {{1, 2, 3, 0}, {1, 2, 3, 0}},  // already in entry order
      {{3, 2, 1, 0}, {1, 3, 2, 0}},  // two equal numbers: as stored
      {{0, 3, 2, 1}, {1, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    for (int layout : {12, 15}) {
      for (size_t limit : {size_t(1), size_t(2), size_t(3), kRowsBatchLimit}) {
        SCOPED_TRACE("layout " + std::to_string(layout) + " batch " + std::to_string(limit) +
                     " stored " + std::to_string(c.stored[0]) + std::to_string(c.stored[1]) +
                     std::to_string(c.stored[2]) + std::to_string(c.stored[3]));
        TempDir tmp;
        testing::make_rows(tmp.path(), core::CodePage::kCp852, layout, true, c.stored);
        std::vector<std::string> want;
        for (int i : c.expected) {
          const std::string k4 = core::from_utf8(testing::kRows[i].k4, core::CodePage::kCp852);
          want.push_back(std::to_string(testing::kRows[i].k1) + " " +
                         (k4 + std::string(25, ' ')).substr(0, 10));
        }
        EXPECT_EQ(read_rows(tmp.path(), limit, layout == 15), want);
      }
    }
  }
}

// Entry numbers too wide to count one by one, or with decimals, are sorted
// as well, and no index file is made for them.
TEST(RowsOrder, WideOrFractionalEntryNumbers) {
  for (const xbase::FieldDef& k1 : {xbase::FieldDef{"K1", 'N', 10, 0}, xbase::FieldDef{"K1", 'N', 7, 2}}) {
    TempDir tmp;
    testing::make_rows(tmp.path(), core::CodePage::kCp852, 12, true, {0, 3, 2, 1}, k1);
    const std::vector<std::string> rows = read_rows(tmp.path(), kRowsBatchLimit, false);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 2), "1 ");
    EXPECT_EQ(rows[1].substr(0, 11), "2 Paragon \xBD");  // stored before its namesake
    EXPECT_EQ(rows[2].substr(0, 11), "2 Paragon \x9D");
    EXPECT_EQ(rows[3].substr(0, 2), "3 ");
    EXPECT_FALSE(testing::exists(tmp.path() + "EPWIERSZ.CDX"));
  }
}

TEST(RowsOrder, EmptyTableHasNoRows) {
  TempDir tmp;
  testing::make_rows(tmp.path(), core::CodePage::kCp852, 15, false);
  EXPECT_TRUE(read_rows(tmp.path(), 2, true).empty());
}

// Tables larger than one read block: every visible record, by entry number
// and then as stored, whether the table stands in entry order or not, and
// whether a batch holds the whole table or a part of it, and whether the
// entry numbers lie close together or one lies far from the others (the
// numbers are then counted again, one level down).
TEST(RowsOrder, LargeTablesAcrossReadBlocksAndBatches) {
  constexpr int kRecords = 20000;  // about three read blocks of 140-byte records
  struct Case {
    bool in_order;
    int width;
    int64_t far;  // a number given to record 6, or 0
  };
  for (const Case& c : {Case{true, 5, 0}, Case{false, 5, 0}, Case{false, 10, 4000000000},
                        Case{false, 10, -999999999}}) {
    const bool in_order = c.in_order;
    SCOPED_TRACE(std::string(in_order ? "in order" : "out of order") + " width " +
                 std::to_string(c.width) + " far " + std::to_string(c.far));
    TempDir tmp;
    std::vector<xbase::FieldDef> fields = {{"K1", 'N', c.width, 0}, {"K2", 'D', 8, 0}, {"K3", 'D', 8, 0},
                                           {"K4", 'C', 25, 0}};
    for (int k = 5; k <= 11; ++k) fields.push_back({"K" + std::to_string(k), 'N', k == 10 ? 13 : 12, 2});
    fields.push_back({"K12", 'D', 8, 0});
    ASSERT_TRUE(xbase::create_table(tmp.path() + "EPWIERSZ.dbf", fields, {core::CodePage::kCp852, true})
                    .is_ok());
    // (entry number, record number) of the visible records.
    std::vector<std::pair<int64_t, int>> visible;
    {
      xbase::OpenOptions o;
      o.exclusive = true;
      auto a = xbase::WorkArea::open(tmp.path() + "EPWIERSZ.dbf", o);
      ASSERT_TRUE(a.is_ok());
      auto& t = *a.value();
      for (int i = 0; i < kRecords; ++i) {
        const int64_t lp = i == 5 && c.far != 0 ? c.far : in_order ? 1 + i / 3 : 1 + (i * 7919) % 4001;
        ASSERT_TRUE(t.append_blank().is_ok());
        ASSERT_TRUE(t.set_decimal("K1", core::Decimal::from_int(lp)).is_ok());
        ASSERT_TRUE(t.set_char("K4", std::to_string(i + 1)).is_ok());
        ASSERT_TRUE(t.set_decimal("K10", core::Decimal::from_units(i, 2)).is_ok());
        if (i % 997 == 0 || i == 7488 || i == 7489) {
          ASSERT_TRUE(t.delete_record().is_ok());
        } else {
          visible.emplace_back(lp, i + 1);
        }
      }
      ASSERT_TRUE(t.close().is_ok());
    }
    std::stable_sort(visible.begin(), visible.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t limit : {kRowsBatchLimit, size_t(3000)}) {
      SCOPED_TRACE(limit);
      auto tables = MakeDbfExchangeTables(limit);
      ASSERT_TRUE(tables->connect(tmp.path()));
      ASSERT_TRUE(tables->open_rows());
      RowCursor& rows = tables->rows();
      RowData row;
      size_t n = 0;
      bool same = true;
      for (rows.first(); !rows.eof(); rows.next(), ++n) {
        rows.read_2016(row);
        same = same && n < visible.size() && row.k1 == visible[n].first &&
               std::stoi(row.k4) == visible[n].second &&
               row.k(10) == core::Decimal::from_units(visible[n].second - 1, 2);
      }
      EXPECT_EQ(n, visible.size());
      EXPECT_TRUE(same);
      tables->disconnect();
    }
  }
}

// Stored numbers read straight from the file read as the table layer
// reads them; text that is no number is an error, never 0.
TEST(DecodeNumber, AgreesWithTheTableLayerAndRefusesWhatIsNoNumber) {
  const xbase::FieldDef k10{"K10", 'N', 13, 2};
  const xbase::FieldDef k1{"K1", 'N', 5, 0};
  for (const char* text : {"      1234.50", "        -0.50", "         0.00", "             ",
                           "        12.5 ", "       12.345", "  99999999.99", "       +12.50",
                           "-999999999.99", "           7.", "          .25"}) {
    const auto want = xbase::decode_field(k10, text).as_numeric();
    const core::Decimal got = decode_number(k10, text);
    EXPECT_EQ(got.to_string(), want.to_string()) << "'" << text << "'";
  }
  for (const char* text : {"    5", "  -12", "     ", "00042"}) {
    EXPECT_EQ(decode_number(k1, text).to_string(), xbase::decode_field(k1, text).as_numeric().to_string())
        << "'" << text << "'";
  }
  for (const char* text : {"*************", "1e+0999      ", "   1e5       ", "      -    ",
                           "      .      ", " 1 2 ", "12,50"}) {
    EXPECT_THROW(decode_number(k10, text), TableError) << "'" << text << "'";
  }
}

// Of two header records with the same key only the first stored is read.
TEST(HeaderTable, TwoRecordsGiveTheFirstStored) {
  TempDir tmp;
  testing::make_header(tmp.path(), core::CodePage::kCp852, "1");
  {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto a = xbase::WorkArea::open(tmp.path() + "EPNAGL.DBF", o);
    ASSERT_TRUE(a.is_ok());
    auto& t = *a.value();
    ASSERT_TRUE(t.append_blank().is_ok());
    ASSERT_TRUE(t.set_decimal("WARFORM", core::Decimal::from_int(3)).is_ok());
    ASSERT_TRUE(t.set_char("KODURZEDU", "0202").is_ok());
    ASSERT_TRUE(t.set_char("DWYTW", "20200401120000").is_ok());
    ASSERT_TRUE(t.close().is_ok());
  }
  auto tables = MakeDbfExchangeTables();
  ASSERT_TRUE(tables->connect(tmp.path()));
  ASSERT_TRUE(tables->open_header("EP"));
  const HeaderData header = tables->read_header();
  EXPECT_EQ(header.record, 1u);
  EXPECT_EQ(header.warform, 1);
  EXPECT_EQ(header.kodurzedu, "1471");
  tables->disconnect();
}

TEST(RowsOrder, MissingTableDoesNotOpen) {
  TempDir tmp;
  auto tables = MakeDbfExchangeTables();
  ASSERT_TRUE(tables->connect(tmp.path()));
  EXPECT_FALSE(tables->open_rows());
  EXPECT_FALSE(tables->connect(tmp.path() + "missing/"));
}

}  // namespace
}  // namespace generator
