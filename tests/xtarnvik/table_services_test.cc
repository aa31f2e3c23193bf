/*
 * Exercises the table services an office program calls on an open context. These cover opening and
 * closing sets of tables by name, and reporting tables that do not open. They also cover recording
 * and restoring area states, scopes and seeks on the first order, and record copies. Record, file
 * and append locks with retries, temporary indexes with progress, and nested file-error scopes are
 * tested too. The Office fixture builds three small tables with their first index in a temporary
 * directory and points the session's tables directory there, so every test starts from the same
 * records. OtherStation runs a second process that takes a lock and keeps it until released,
 * acting as another workstation on the same files.
 */
#include "xtarnvik/table_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/text.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/progress.h"
#include "../support/box_text.h"
#include "../support/second_process.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Decimal;
using xbase::Value;

// One register row. A deleted row is written and then marked, so it keeps its record number, and
// the tests expect counts and seeks to pass over it.
struct Entry {
  const char* przeds;
  const char* zaklad;
  int lp;
  Date date;
  const char* doc;
  bool deleted = false;
};

// The office's tables directory with a small register, its period table and
// a third table, created through the table layer.
class Office : public ::testing::Test {
 protected:
  void SetUp() override {
    make("ZAZIDOV",
         {{"PRZEDS", 'C', 3, 0}, {"ZAKLAD", 'C', 1, 0}, {"LP", 'N', 5, 0}, {"DATA_PRZCH", 'D', 8, 0},
          {"NR_DOW_SPR", 'C', 10, 0}, {"PRZYCH_1", 'N', 12, 2}},
         "PRZEDS+ZAKLAD+STR(YEAR(DATA_PRZCH),4)+STRZERO(MONTH(DATA_PRZCH),2)+STR(LP,5)",
         [](xbase::WorkArea& a) {
           // Under the first order's key (company, plant, year, month, LP), January of plant 1
           // comes out as records 1, 2 and 4 (LP 1, 2, 3), then the deleted record 6. February's
           // record 3 follows, then plant 2's record 5.
           const std::vector<Entry> entries = {
               {"F1", "1", 1, Date::from_ymd(2024, 1, 5), "FV 1"},
               {"F1", "1", 2, Date::from_ymd(2024, 1, 7), "FV 2"},
               {"F1", "1", 1, Date::from_ymd(2024, 2, 3), "FV 3"},
               {"F1", "1", 3, Date::from_ymd(2024, 1, 3), "FV 4"},
               {"F1", "2", 1, Date::from_ymd(2024, 1, 2), "FV 5"},
               {"F1", "1", 9, Date::from_ymd(2024, 1, 10), "FV 6", true},
           };
           for (const Entry& e : entries) {
             ASSERT_TRUE(a.append_blank().is_ok());
             ASSERT_TRUE(a.set_char("PRZEDS", e.przeds));
             ASSERT_TRUE(a.set_char("ZAKLAD", e.zaklad));
             ASSERT_TRUE(a.set_decimal("LP", Decimal::from_int(e.lp)));
             ASSERT_TRUE(a.set_date("DATA_PRZCH", e.date));
             ASSERT_TRUE(a.set_char("NR_DOW_SPR", e.doc));
             if (e.deleted) {
               ASSERT_TRUE(a.delete_record());
             }
             ASSERT_TRUE(a.commit().is_ok());
           }
         });
    make("RYCZAL_S",
         {{"PRZEDS", 'C', 3, 0}, {"ZAKLAD", 'C', 1, 0}, {"ROK", 'N', 4, 0}, {"MIESIAC", 'N', 2, 0},
          {"STATUS", 'N', 1, 0}},
         "PRZEDS+ZAKLAD+STR(ROK,4)+STRZERO(MIESIAC,2)", [](xbase::WorkArea& a) {
           // Months are appended as 2 then 1, so record 1 is February and the first order must put
           // record 2 first.
           for (int m : {2, 1}) {
             ASSERT_TRUE(a.append_blank().is_ok());
             ASSERT_TRUE(a.set_char("PRZEDS", "F1"));
             ASSERT_TRUE(a.set_char("ZAKLAD", "1"));
             ASSERT_TRUE(a.set_decimal("ROK", Decimal::from_int(2024)));
             ASSERT_TRUE(a.set_decimal("MIESIAC", Decimal::from_int(m)));
             ASSERT_TRUE(a.commit().is_ok());
           }
         });
    // A one-record table, used where a test needs a third table or one to damage or lock.
    make("SKARBOWY", {{"KOD", 'C', 4, 0}}, "KOD", [](xbase::WorkArea& a) {
      ASSERT_TRUE(a.append_blank().is_ok());
      ASSERT_TRUE(a.set_char("KOD", "1401"));
      ASSERT_TRUE(a.commit().is_ok());
    });
    // Points the fixture's session at the freshly built files; tests that make their own session
    // set this again.
    table_session(s_.ctx).set_tables_dir(dir_.string());
  }

  template <typename Fill>
  void make(const std::string& name, const std::vector<xbase::FieldDef>& fields,
            const std::string& key, Fill fill) {
    const std::string path = (dir_ / (name + ".DBF")).string();
    // Writes an empty table with these fields, which is then filled and indexed.
    ASSERT_TRUE(xbase::create_table(path, fields).is_ok());
    xbase::OpenOptions o;
    // Opened exclusive only while filling and indexing, then closed so the sessions open it
    // shared.
    o.exclusive = true;
    auto area = xbase::WorkArea::open(path, o);
    ASSERT_TRUE(area.is_ok()) << area.status().to_string();
    fill(**area);
    // The index is built after the rows exist, under the tag PIERWSZY, which the tests below find
    // as order 1.
    ASSERT_TRUE((*area)->index_on("PIERWSZY", key).is_ok());
    ASSERT_TRUE((*area)->close().is_ok());
  }

  std::string path(const std::string& name) const { return (dir_ / (name + ".DBF")).string(); }
  // True if any screen captured so far shows the text.
  bool shown(const std::string& text) const { return s_.vt->first_showing(text) != nullptr; }

  TempDir tmp_;  // outlives the session, whose tables close first
  const fs::path dir_{tmp_.path()};
  VtSession s_;
};

// Another station: a process of its own that opens the table, takes a lock
// and keeps it until told to release it.
class OtherStation {
 public:
  // kRecord locks one record by number; kFile locks the whole table.
  enum class Lock { kRecord, kFile };
  OtherStation(const std::string& table, Lock lock, uint32_t recno)
      : child_([&](testing_support::Link& parent) {
          // The child's protocol is as follows. It signals 'L' once the lock is held, or 'X' if
          // opening or locking failed. It then waits for the parent, unlocks, signals 'U' (or 'X'
          // if unlocking failed), and waits again.
          char c = 'X';
          auto area = xbase::WorkArea::open(table);
          if (area.is_ok()) {
            core::Status st = lock == Lock::kFile ? (*area)->flock() : (*area)->rlock(recno);
            if (st.is_ok()) c = 'L';
          }
          parent.signal(c);
          bool unlocked = false;
          if (parent.await() && area.is_ok()) unlocked = (*area)->unlock_all().is_ok();
          // A table that never opened has nothing to unlock, so that case also answers 'U'.
          parent.signal(unlocked || !area.is_ok() ? 'U' : 'X');
          // This wait ends only when the destructor closes the link.
          parent.await();  // until the parent lets go
          ::_exit(0);
          return 0;
        }) {
    char c = 0;
    // The constructor blocks until the child has tried its lock, so holds() is settled before the
    // test goes on.
    holds_ = child_.await(&c) && c == 'L';
  }
  ~OtherStation() {
    // Closing the link ends the child's last wait, so the wait that follows reaps it rather than
    // hanging.
    child_.close_ends();
    (void)child_.wait();
  }
  bool holds() const { return holds_; }
  void release() {
    // Asks the child to unlock and waits for its answer, so the lock is gone when release returns.
    child_.signal('u');
    child_.await();
    holds_ = false;
  }

 private:
  testing_support::SecondProcess child_;
  bool holds_ = false;
};

TEST_F(Office, SetsOpenByNameAndCloseByTheirFirstTable) {
  BaseContext& ctx = s_.ctx;
  // Names are trimmed and matched regardless of case; modes give one letter per table in the same
  // order, and lower case is accepted.
  ASSERT_TRUE(_OPEN_SET(ctx, " zazidov| RYCZAL_S ", "Ss"));
  xbase::WorkArea* zaz = find_area(ctx, "ZAZIDOV");
  xbase::WorkArea* ryc = find_area(ctx, "ryczal_s");
  ASSERT_NE(zaz, nullptr);
  ASSERT_NE(ryc, nullptr);
  // The first table of a set becomes the selected area.
  EXPECT_EQ(selected_area(ctx), zaz);
  EXPECT_FALSE(zaz->exclusive());
  // First order in control, on its first record.
  EXPECT_EQ(zaz->order(), 1);
  // Record 1 holds the lowest key under the first order.
  EXPECT_EQ(zaz->recno(), 1u);  // January of plant 1, LP 1
  EXPECT_EQ(ryc->order(), 1);
  // Record 2 (January) comes before record 1 (February) under the first order.
  EXPECT_EQ(ryc->get_decimal("MIESIAC"), Decimal::from_int(1));

  // A set opened inside shares the table; closing it leaves the outer set whole.
  ASSERT_TRUE(select_area(ctx, "RYCZAL_S"));
  // RYCZAL_S is already open, so this set adds only SKARBOWY and reuses the outer area.
  ASSERT_TRUE(_OPEN_SET(ctx, "RYCZAL_S | SKARBOWY", "SS"));
  EXPECT_EQ(find_area(ctx, "RYCZAL_S"), ryc);
  // Closing by the first table's name closes only what that set opened: SKARBOWY goes and RYCZAL_S
  // stays.
  EXPECT_TRUE(_CLOSE_SET(ctx, "RYCZAL_S"));
  EXPECT_EQ(find_area(ctx, "RYCZAL_S"), ryc);
  EXPECT_EQ(find_area(ctx, "SKARBOWY"), nullptr);
  EXPECT_EQ(selected_area(ctx), ryc);

  // Closing the outer set closes all its areas and leaves nothing selected; a second close of the
  // same name fails.
  EXPECT_TRUE(_CLOSE_SET(ctx, "ZAZIDOV"));
  EXPECT_EQ(find_area(ctx, "ZAZIDOV"), nullptr);
  EXPECT_EQ(find_area(ctx, "RYCZAL_S"), nullptr);
  EXPECT_EQ(selected_area(ctx), nullptr);
  EXPECT_FALSE(_CLOSE_SET(ctx, "ZAZIDOV"));
}

TEST_F(Office, ASetThatCannotOpenIsReportedAndLeavesNothingOpen) {
  BaseContext& ctx = s_.ctx;
  struct Case {
    const char* set;
    const char* modes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"ZAZIDOV | BRAK", "SS", "Brak pliku bazy"},
      {"ZAZIDOV | ../ZAZIDOV", "SS", "Niepoprawna nazwa bazy"},
      {"ZAZIDOV | RYCZAL_S", "SQ", "Niepoprawny tryb otwarcia bazy RYCZAL_S"},
  };
  for (const Case& c : cases) {
    // A fresh session per case keeps a failed open from touching the fixture's session; the queued
    // Enter dismisses the message box.
    VtSession s;
    table_session(s.ctx).set_tables_dir(dir_.string());
    s.vt->add_key(screen::key::kEnter);
    EXPECT_FALSE(_OPEN_SET(s.ctx, c.set, c.modes)) << c.set;
    EXPECT_NE(s.vt->first_showing(c.message), nullptr) << c.set;
    // ZAZIDOV comes first in each set, yet it is not left open once a later table fails.
    EXPECT_EQ(find_area(s.ctx, "ZAZIDOV"), nullptr) << c.set;
    EXPECT_EQ(selected_area(s.ctx), nullptr) << c.set;
  }
  // Exclusive use is refused while another station has the table open.
  OtherStation other(path("SKARBOWY"), OtherStation::Lock::kRecord, 1);
  ASSERT_TRUE(other.holds());
  s_.vt->add_key(screen::key::kEnter);
  EXPECT_FALSE(_OPEN_SET(ctx, "SKARBOWY", "E"));
  EXPECT_TRUE(shown("u\xBE" "ywana"));  // "używana" in code page 852
}

// Bytes of a file, written in place.
void poke(const fs::path& file, uint64_t offset, const std::string& bytes) {
  // Opened for both reading and writing, which does not truncate, so only the given bytes change.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A little-endian 32-bit number of a file.
uint32_t peek32(const fs::path& file, uint64_t offset) {
  std::ifstream f(file, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  unsigned char b[4] = {};
  f.read(reinterpret_cast<char*>(b), 4);
  // b[3] is cast before the 24-bit shift because, promoted to int, a byte of 0x80 or more would
  // otherwise land in the sign bit.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A table that is there without its index, or whose index or header is
// damaged, is told as such (not as a missing table), the damage in Polish,
// with the office tool's command that mends it.
TEST_F(Office, AMissingOrDamagedIndexIsNamedWithItsRepair) {
  struct Case {
    const char* name;
    // Damages the table's files; the damage as the box says it (7-bit notation).
    std::function<std::string(const fs::path& dbf, const fs::path& cdx)> damage;
  };
  // Each case damages its own copy of SKARBOWY's two files in a directory of its own.
  const std::vector<Case> cases = {
      {"the index removed",
       [](const fs::path&, const fs::path& cdx) {
         fs::remove(cdx);
         return "Brak pliku indeksu SKARBOWY.CDX w katalogu danych.";
       }},
      {"the index overwritten by zeros",
       [](const fs::path&, const fs::path& cdx) {
         const auto size = fs::file_size(cdx);
         // The size is kept, so the failure comes from the header's content and not from a short
         // file.
         std::ofstream(cdx, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
         return "Indeks SKARBOWY.CDX: nagl`o`wek tagu na pozycji 0 ma bl`e`dna` dl`ugos`c` klucza";
       }},
      {"the tag list's root past the file",
       [](const fs::path&, const fs::path& cdx) {
         // Overwrites the first 32-bit value, which the next case reads as the root page's offset,
         // with an offset past the file's end.
         poke(cdx, 0, std::string("\x00\xFE\xFF\x7F", 4));
         return "Indeks SKARBOWY.CDX: nagl`o`wek tagu na pozycji 0 ma bl`e`dny wskaz`nik korzenia";
       }},
      {"a page of no known kind",
       [](const fs::path&, const fs::path& cdx) {
         const uint32_t root = peek32(cdx, 0);
         // The root's offset comes from the header, and the two bytes written there give a page
         // type the reader does not know; the expected message names that offset.
         poke(cdx, root, std::string("\x10\x00", 2));
         return "Indeks SKARBOWY.CDX: strona " + std::to_string(root) + " ma nieznany typ we`zl`a";
       }},
      {"the table cut short",
       [](const fs::path& dbf, const fs::path&) {
         // Taking 3 bytes off the one-record table leaves a header count of 1 with no whole record
         // in the file.
         fs::resize_file(dbf, fs::file_size(dbf) - 3);
         return "Tabela SKARBOWY.DBF: nagl`o`wek liczy 1 rekordo`w, a plik mies`ci 0 cal`ych";
       }},
      {"the table's version byte",
       [](const fs::path& dbf, const fs::path&) {
         poke(dbf, 0, "\x07");
         return "Tabela SKARBOWY.DBF nie jest tabela` DBF (bajt wersji 7)";
       }},
      {"a field's width",
       [](const fs::path& dbf, const fs::path&) {
         // Field descriptors start 32 bytes into a DBF file and the width byte sits 16 bytes into
         // the first one, so this sets KOD's width to 0.
         poke(dbf, 32 + 16, std::string(1, '\0'));
         return "Tabela SKARBOWY.DBF: pole KOD typu C ma bl`e`dna` szerokos`c` 0";
       }},
  };
  // The repair hint names the config directory, so it is set to a known path here and cleared
  // after the loop.
  set_config_dir((dir_ / "biuro").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path own = dir_ / c.name;
    fs::create_directories(own);
    // The copies come from the fixture's intact table, so the cases do not affect one another.
    for (const char* ext : {".DBF", ".CDX"}) fs::copy_file(dir_ / (std::string("SKARBOWY") + ext), own / (std::string("SKARBOWY") + ext));
    const std::string message = c.damage(own / "SKARBOWY.DBF", own / "SKARBOWY.CDX");
    VtSession s;
    table_session(s.ctx).set_tables_dir(own.string());
    s.vt->add_key(screen::key::kEnter);
    EXPECT_FALSE(_OPEN_SET(s.ctx, "SKARBOWY", "S"));
    // Finds the error box by a fragment of its title.
    const screen::CellBuffer* box = s.vt->first_showing("d otwarcia bazy SKARBOWY");
    ASSERT_NE(box, nullptr);
    using testing_support::without_blanks;
    // Blanks are removed on both sides because the box wraps text across lines.
    const std::string text = without_blanks(testing_support::box_text(*box));
    // The expected text is turned from the 7-bit notation into code page 852 bytes, as the box
    // shows them.
    EXPECT_NE(text.find(without_blanks(core::polish(message, core::CodePage::kCp852))), std::string::npos) << text;
    EXPECT_NE(text.find(without_blanks("Naprawa: zazidov-office repair " + (dir_ / "biuro").string())),
              std::string::npos)
        << text;
    // The generic missing-table text must not appear for a table that is there.
    EXPECT_EQ(text.find("Brakplikubazy"), std::string::npos) << text;
  }
  set_config_dir("");
}

TEST_F(Office, StatesOfSeveralAreasAreRecordedAndPutBack) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S | SKARBOWY", "SSS"));
  xbase::WorkArea* zaz = find_area(ctx, "ZAZIDOV");
  xbase::WorkArea* ryc = find_area(ctx, "RYCZAL_S");
  // Both areas are moved off their first records so that a restore is visible.
  ASSERT_TRUE(zaz->go_to(2).is_ok());
  ASSERT_TRUE(ryc->go_to(2).is_ok());

  xbase::AreaStateList list;
  // Records the area's current state and then gives it the order passed last, as RYRCZAL_S's order
  // 0 below shows.
  ASSERT_TRUE(ZAP_OBSZAR(ctx, list, "ZAZIDOV", 1));
  ASSERT_TRUE(ZAP_OBSZAR(ctx, list, "RYCZAL_S", 0));
  EXPECT_EQ(ryc->order(), 0);
  EXPECT_EQ(selected_area(ctx), zaz);  // the selection does not change
  // The same area recorded again, later, in another state.
  ASSERT_TRUE(zaz->go_bottom().is_ok());
  ASSERT_TRUE(zaz->skip(1).is_ok());
  ASSERT_TRUE(zaz->eof());
  // An empty name records the selected area.
  ASSERT_TRUE(ZAP_OBSZAR(ctx, list, "", 0));
  EXPECT_EQ(zaz->order(), 0);
  // SKARBOWY recorded, then its set closed: it is passed over.
  ASSERT_TRUE(_OPEN_SET(ctx, "SKARBOWY", "S"));
  ASSERT_TRUE(ZAP_OBSZAR(ctx, list, "SKARBOWY", 1));
  // Closing and reopening makes new areas, so the entries in list no longer match any open area.
  ASSERT_TRUE(_CLOSE_SET(ctx, "SKARBOWY"));
  ASSERT_TRUE(_CLOSE_SET(ctx, "ZAZIDOV"));
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S", "SS"));
  zaz = find_area(ctx, "ZAZIDOV");
  ryc = find_area(ctx, "RYCZAL_S");
  xbase::AreaStateList fresh;
  ASSERT_TRUE(zaz->go_to(2).is_ok());
  ASSERT_TRUE(ZAP_OBSZAR(ctx, fresh, "ZAZIDOV", 1));
  ASSERT_TRUE(zaz->go_bottom().is_ok());
  ASSERT_TRUE(ZAP_OBSZAR(ctx, fresh, "ZAZIDOV", 0));
  ASSERT_TRUE(ryc->go_to(1).is_ok());
  ASSERT_TRUE(ZAP_OBSZAR(ctx, fresh, "RYCZAL_S", 0));
  ASSERT_TRUE(ryc->skip(1).is_ok());
  // Both areas are moved after recording, so the restore must put each one back.
  ASSERT_TRUE(zaz->go_to(5).is_ok());

  // ZAZIDOV was recorded twice in fresh, and its later bottom state is not what comes back.
  ASSERT_TRUE(ODTW_OBSZAR(ctx, fresh));
  EXPECT_EQ(zaz->order(), 1);  // its earliest recorded state
  EXPECT_EQ(zaz->recno(), 2u);
  EXPECT_EQ(ryc->order(), 1);
  EXPECT_EQ(ryc->recno(), 1u);
  // A list whose areas are all gone changes nothing and fails nothing.
  EXPECT_TRUE(ODTW_OBSZAR(ctx, list));
  EXPECT_EQ(zaz->recno(), 2u);
  EXPECT_TRUE(ODTW_OBSZAR(ctx, {}));
}

TEST_F(Office, AnEndOfFileStateComesBackAsEndOfFile) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  // go_bottom then skip(1) leaves the area at end of file, the state being recorded.
  ASSERT_TRUE(zaz->go_bottom().is_ok());
  ASSERT_TRUE(zaz->skip(1).is_ok());
  xbase::AreaStateList list;
  // With no name or order given, the selected area is recorded.
  ASSERT_TRUE(ZAP_OBSZAR(ctx, list));
  ASSERT_TRUE(zaz->go_top().is_ok());
  ASSERT_TRUE(ODTW_OBSZAR(ctx, list));
  EXPECT_TRUE(zaz->eof());
}

TEST_F(Office, ScopesReturnWhatTheyReplaceAndDoNotMoveThePointer) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  ASSERT_TRUE(zaz->go_to(3).is_ok());  // February: outside the scope set below
  // The prefix is company padded to 3, plant, year and month; each call returns the scope it
  // replaced, empty when none was set.
  EXPECT_EQ(CMXSETSCOPE(ctx, kScopeTop, Value("F1 1202401")), Value());
  EXPECT_EQ(CMXSETSCOPE(ctx, kScopeBottom, Value("F1 1202401")), Value());
  EXPECT_EQ(zaz->recno(), 3u);
  // Three live entries of January in plant 1; the deleted one does not count.
  EXPECT_EQ(CMXKEYCOUNT(ctx), 3u);
  EXPECT_EQ(zaz->recno(), 3u);
  // Widening the bottom to February takes in record 3, the fourth live key.
  EXPECT_EQ(CMXSETSCOPE(ctx, kScopeBottom, Value("F1 1202402")), Value("F1 1202401"));
  EXPECT_EQ(CMXKEYCOUNT(ctx), 4u);
  EXPECT_EQ(CMXCLRSCOPE(ctx, kScopeBottom), Value("F1 1202402"));
  EXPECT_EQ(CMXCLRSCOPE(ctx, kScopeTop), Value("F1 1202401"));
  // With no scope, the five live records count; record 6 is deleted.
  EXPECT_EQ(CMXKEYCOUNT(ctx), 5u);
  EXPECT_EQ(zaz->recno(), 3u);
  // The bounds apply to movement: the first record of the range.
  CMXSETSCOPE(ctx, kScopeTop, Value("F1 1202401"));
  CMXSETSCOPE(ctx, kScopeBottom, Value("F1 1202401"));
  ASSERT_TRUE(zaz->go_top().is_ok());
  EXPECT_EQ(zaz->recno(), 1u);
}

TEST_F(Office, SeekLastFindsTheLastEntryOfAPrefixOrLeavesEndOfFile) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  struct Case {
    const char* key;
    bool found;
    int lp;
  };
  // January's last live entry has LP 3 (the deleted LP 9 is not seen).
  for (const Case& c : {Case{"F1 1202401", true, 3}, Case{"F1 1202402", true, 1},
                        Case{"F1 2", true, 1}, Case{"F1 1202403", false, 0}, Case{"F2", false, 0}}) {
    // "F1 2" matches only record 5. A prefix past every key leaves end of file, where LP reads as
    // 0.
    EXPECT_EQ(CMXSEEKLAST(ctx, Value(c.key)), c.found) << c.key;
    EXPECT_EQ(zaz->eof(), !c.found) << c.key;
    EXPECT_EQ(zaz->get_decimal("LP"), Decimal::from_int(c.lp)) << c.key;
  }
}

TEST_F(Office, ARecordCopyIsWrittenBackExactly) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S", "SS"));
  xbase::WorkArea* zaz = selected_area(ctx);
  ASSERT_TRUE(zaz->go_to(2).is_ok());
  ASSERT_TRUE(_REC_LOCK(ctx));
  // The copy is taken under a record lock, which is held until after the write back below.
  const RecordCopy copy = READ_REKORD(ctx);
  ASSERT_EQ(copy.values.size(), 6u);
  ASSERT_TRUE(zaz->set_char("NR_DOW_SPR", "ZMIANA"));
  ASSERT_TRUE(zaz->set_decimal("PRZYCH_1", Decimal::from_int(5)));
  // The date change moves the record to March in the first order, so writing the copy back must
  // also restore its key.
  ASSERT_TRUE(zaz->set_date("DATA_PRZCH", Date::from_ymd(2024, 3, 1)));
  ASSERT_TRUE(zaz->commit().is_ok());
  ASSERT_TRUE(WRITE_REKORD(ctx, copy));
  ASSERT_TRUE(zaz->unlock_all().is_ok());
  // What another reader sees on disk is the record as it was.
  auto other = xbase::WorkArea::open(path("ZAZIDOV"));
  ASSERT_TRUE(other.is_ok());
  ASSERT_TRUE((*other)->go_to(2).is_ok());
  EXPECT_EQ((*other)->get_char("NR_DOW_SPR"), "FV 2      ");
  EXPECT_EQ((*other)->get_decimal("PRZYCH_1"), Decimal::from_int(0));
  EXPECT_EQ((*other)->get_date("DATA_PRZCH"), Date::from_ymd(2024, 1, 7));
  // And the first order found it where it belongs again.
  ASSERT_TRUE((*other)->seek(Value("F1 1202401    2")).is_ok());
  EXPECT_TRUE((*other)->found());

  // A copy of another table is refused.
  ASSERT_TRUE(select_area(ctx, "RYCZAL_S"));
  s_.vt->add_key(screen::key::kEnter);
  // The copy belongs to ZAZIDOV, so writing it into another selected area fails with a message.
  EXPECT_FALSE(WRITE_REKORD(ctx, copy));
  EXPECT_TRUE(shown("Kopia rekordu"));
}

TEST_F(Office, RecordLockRetriesForItsBoundThenGivesUp) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  ASSERT_TRUE(zaz->go_to(2).is_ok());
  OtherStation other(path("ZAZIDOV"), OtherStation::Lock::kRecord, 2);
  ASSERT_TRUE(other.holds());

  int pauses = 0;
  LockRetry& retry = table_session(ctx).lock_retry();
  // Four attempts, and a sleep hook that only counts, let the test run without real waiting.
  retry.attempts = 4;
  retry.report = false;
  // Each pause passed to the hook must equal the configured pause.
  retry.sleep = [&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, retry.pause);
    ++pauses;
  };
  EXPECT_FALSE(_REC_LOCK(ctx));
  EXPECT_EQ(pauses, 3);  // four tries, three pauses between them
  EXPECT_FALSE(zaz->is_locked(2));
  EXPECT_EQ(s_.vt->at_wait().size(), 0u);  // quiet when asked to be

  // The refusal is shown when giving up.
  retry.report = true;
  s_.vt->add_key(screen::key::kEnter);
  EXPECT_FALSE(_REC_LOCK(ctx));
  EXPECT_TRUE(shown("Rekord bazy ZAZIDOV jest zablokowany"));

  // The other station lets go during the retries: the lock is taken.
  pauses = 0;
  retry.sleep = [&](std::chrono::milliseconds) {
    // Releasing at the second pause lets the third attempt succeed, so only two pauses happen.
    if (++pauses == 2) other.release();
  };
  EXPECT_TRUE(_REC_LOCK(ctx));
  EXPECT_EQ(pauses, 2);
  EXPECT_TRUE(zaz->is_locked(2));

  // Another record of the table is free all along; end of file has none.
  ASSERT_TRUE(zaz->go_to(1).is_ok());
  EXPECT_TRUE(_REC_LOCK(ctx));
  ASSERT_TRUE(zaz->go_to(99).is_ok());
  // Record 99 is past the last record, leaving end of file, where no record can be locked.
  EXPECT_FALSE(_REC_LOCK(ctx));
}

TEST_F(Office, FileLockWaitsForOtherStationsLocks) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  // A record lock held elsewhere is enough to keep the file lock from being taken.
  OtherStation other(path("ZAZIDOV"), OtherStation::Lock::kRecord, 5);
  ASSERT_TRUE(other.holds());
  int pauses = 0;
  LockRetry& retry = table_session(ctx).lock_retry();
  retry.attempts = 3;
  retry.report = false;
  retry.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  EXPECT_FALSE(_FILE_LOCK(ctx));
  EXPECT_EQ(pauses, 2);
  other.release();
  EXPECT_TRUE(_FILE_LOCK(ctx));
  EXPECT_TRUE(selected_area(ctx)->file_locked());
  // While this station holds the file lock, no other station locks a record.
  OtherStation late(path("ZAZIDOV"), OtherStation::Lock::kRecord, 1);
  // The other process fails to lock record 1 while this station holds the file lock.
  EXPECT_FALSE(late.holds());
}

TEST_F(Office, AnAppendedRecordIsCurrentBlankAndLocked) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  ASSERT_TRUE(_APPE_BLAN(ctx));
  // Six records already exist, the deleted one included, so the new record is number 7.
  EXPECT_EQ(zaz->recno(), 7u);
  EXPECT_FALSE(zaz->eof());
  EXPECT_EQ(zaz->get_decimal("LP"), Decimal::from_int(0));
  EXPECT_EQ(zaz->get_char("PRZEDS"), "   ");
  EXPECT_TRUE(zaz->is_locked(7));
  // Committing keeps the append's record lock, so the other station cannot lock record 7.
  ASSERT_TRUE(zaz->commit().is_ok());
  OtherStation other(path("ZAZIDOV"), OtherStation::Lock::kRecord, 7);
  EXPECT_FALSE(other.holds());

  // While another station holds the file lock nothing can be appended.
  ASSERT_TRUE(zaz->unlock_all().is_ok());
  OtherStation owner(path("ZAZIDOV"), OtherStation::Lock::kFile, 0);
  ASSERT_TRUE(owner.holds());
  LockRetry& retry = table_session(ctx).lock_retry();
  retry.attempts = 2;
  // The no-op sleep keeps the two attempts quick.
  retry.sleep = [](std::chrono::milliseconds) {};
  s_.vt->add_key(screen::key::kEnter);
  EXPECT_FALSE(_APPE_BLAN(ctx));
  EXPECT_TRUE(shown("Nie mo\xBE" "na dopisa\x86 rekordu do bazy ZAZIDOV"));
  ASSERT_TRUE(zaz->record_count().is_ok());
  // The refused append leaves the count at 7.
  EXPECT_EQ(zaz->record_count().value(), 7u);
}

TEST_F(Office, TemporaryIndexOverTheScopeAndBackToTheFirstOrder) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  CMXSETSCOPE(ctx, kScopeTop, Value("F1 1202401"));
  CMXSETSCOPE(ctx, kScopeBottom, Value("F1 1202401"));
  ASSERT_TRUE(_FILE_LOCK(ctx));
  // The temporary index's file is the process stem plus "p", in the tables directory, with the
  // extension GIVE_EXT returns.
  const std::string stem = (dir_ / (NAZWA_PROCESU() + "p")).string();
  const std::string file = stem + GIVE_EXT();
  // The same order from an index key text and from a key the program gives.
  const RecordKey by_program = [](xbase::WorkArea& a) -> core::Result<std::string> {
    return a.get_date("DATA_PRZCH").dtos() + a.get_char("NR_DOW_SPR") +
           core::str(static_cast<int64_t>(a.recno()), 10);
  };
  // Both builders get 6 as the progress total and 2 as the number of keys between updates; the
  // second also gets the key length 28.
  const std::vector<std::function<bool(int64_t&)>> builders = {
      [&](int64_t& counter) {
        return index_temp(ctx, *zaz, stem, "DTOS(DATA_PRZCH)+NR_DOW_SPR+STR(RECNO(),10)", 6,
                          counter, 2);
      },
      [&](int64_t& counter) { return index_temp(ctx, *zaz, stem, by_program, 28, 6, counter, 2); },
  };
  // Each builder runs in a fresh error scope and progress, over the same three January records.
  for (size_t b = 0; b < builders.size(); ++b) {
    FileErrorScope file_error_scope(ctx);
    INITPROGRES(ctx);
    // -1 marks the percent as not yet shown, so the check below sees only this build's update.
    ctx.progress()->shown_percent = -1;
    int64_t counter = 0;
    ASSERT_TRUE(builders[b](counter)) << b;
    EXPECT_EQ(file_error_scope.value(), 0);
    EXPECT_EQ(counter, 3) << b;                          // one per key built
    EXPECT_EQ(ctx.progress()->shown_percent, 33) << b;  // moved at the 2nd key: 2 of 6
    EXPECT_TRUE(fs::exists(file));
    // The range's records by date, each once, while their LP changes.
    std::vector<uint32_t> walked;
    int lp = 10;
    while (!zaz->eof()) {
      walked.push_back(zaz->recno());
      // LP is part of the first order's key, so changing it there would move the record. The
      // temporary key has no LP, so each record is visited once.
      ASSERT_TRUE(zaz->set_decimal("LP", Decimal::from_int(lp++)).is_ok());
      ASSERT_TRUE(zaz->skip(1).is_ok());
    }
    // By date: record 4 (3 January), 1 (5 January), then 2 (7 January).
    EXPECT_EQ(walked, (std::vector<uint32_t>{4, 1, 2})) << b;

    // Closing the temporary index hands control back to the first order with the scope still set.
    ASSERT_TRUE(CLOSE_IND(ctx));
    erase_file(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(zaz->order(), 1);
    EXPECT_EQ(zaz->scope_top(), Value("F1 1202401"));
    EXPECT_EQ(CMXKEYCOUNT(ctx), 3u);
    ASSERT_TRUE(zaz->go_top().is_ok());
    // Record 4 received LP 10, the lowest, so under the first order it now leads January.
    EXPECT_EQ(zaz->get_decimal("LP"), Decimal::from_int(10));
    EXPECT_EQ(zaz->recno(), 4u);
  }
  // FLUSH runs while the file lock taken above is still held.
  EXPECT_TRUE(FLUSH(ctx));
  ASSERT_TRUE(zaz->unlock_all().is_ok());
}

TEST_F(Office, FailedCreationSetsTheInnermostFileError) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  EXPECT_EQ(file_error(ctx), 0);
  // Scopes nest: an error is recorded only in the innermost open scope.
  FileErrorScope outer(ctx);
  {
    FileErrorScope inner(ctx);
    int64_t counter = 0;
    s_.vt->add_key(screen::key::kEnter);
    // NIE_MA_POLA is not a field of the table, so the build fails and no temporary index is left.
    EXPECT_FALSE(index_temp(ctx, *zaz, (dir_ / "X").string(), "NIE_MA_POLA+NR_DOW_SPR", 0,
                            counter, 1));
    EXPECT_EQ(inner.value(), 1);
    EXPECT_EQ(file_error(ctx), 1);
    EXPECT_EQ(zaz->order(), 1);
    EXPECT_FALSE(zaz->has_temp_index());
    EXPECT_TRUE(shown("B\x88\xA5" "d tworzenia indeksu bazy ZAZIDOV"));
  }
  // The inner scope took the error and has ended, so the outer one still reads 0.
  EXPECT_EQ(outer.value(), 0);

  s_.vt->add_key(screen::key::kEnter);
  // The BRAK directory does not exist, so creation fails, and with the inner scope gone the outer
  // one receives the error.
  EXPECT_FALSE(create_table(ctx, (dir_ / "BRAK" / "EPWIERSZ.dbf").string(),
                            {{"K1", 'N', 5, 0}}));
  EXPECT_EQ(outer.value(), 1);
  EXPECT_TRUE(shown("tworzenia bazy"));

  // A table created and indexed through the services.
  FileErrorScope again(ctx);
  const std::string created = (dir_ / "EPWIERSZ.dbf").string();
  ASSERT_TRUE(create_table(ctx, created, {{"K1", 'N', 5, 0}}));
  xbase::OpenOptions exclusive;
  exclusive.alias = "EPWIERSZ";
  exclusive.exclusive = true;
  auto area = table_session(ctx).tables().open(created, exclusive);
  ASSERT_TRUE(area.is_ok());
  // Blanks inside the key text are accepted; the index file takes the table's stem and GIVE_EXT's
  // extension.
  EXPECT_TRUE(index_on(ctx, **area, "jeden", "str( RECNO (), 7 )", "! DELETED()"));
  EXPECT_EQ(again.value(), 0);
  EXPECT_TRUE(fs::exists(dir_ / ("EPWIERSZ" + GIVE_EXT())));
}

TEST_F(Office, ALongReasonIsShownWholeOnSeveralLines) {
  const std::string reason =
      "/srv/biuro/dane/ZAZIDOV.CDX: the index was left in the middle of a commit and its journal "
      "/srv/biuro/dane/ZAZIDOV.CDX.JNL is missing; the index and its table cannot be trusted "
      "(xbtool reindex rebuilds the index)";
  // Enter dismisses the box so that report_table_error returns.
  s_.vt->add_key(screen::key::kEnter);
  report_table_error(s_.ctx, "B\x88\xA5" "d otwarcia bazy ZAZIDOV", core::Status::io(reason));
  EXPECT_TRUE(shown("otwarcia bazy ZAZIDOV"));
  // The reason is split at blanks into lines of the box's width; each checked line must appear
  // whole on some screen.
  EXPECT_TRUE(shown("/srv/biuro/dane/ZAZIDOV.CDX: the index was left in the middle of a"));
  EXPECT_TRUE(shown("commit and its journal /srv/biuro/dane/ZAZIDOV.CDX.JNL is missing; the"));
  EXPECT_TRUE(shown("index and its table cannot be trusted (xbtool reindex rebuilds the"));
}

TEST_F(Office, KeysOfRecordsAreCountedAndMoveTheProgress) {
  BaseContext& ctx = s_.ctx;
  ASSERT_TRUE(_OPEN_SET(ctx, "ZAZIDOV", "S"));
  xbase::WorkArea* zaz = selected_area(ctx);
  // The 10-character document field plus the plant, 11 characters per key.
  auto key = xbase::Expression::compile("NR_DOW_SPR+ZAKLAD", *zaz);
  ASSERT_TRUE(key.is_ok());
  INITPROGRES(ctx);
  int64_t counter = 0;
  std::vector<std::string> keys;
  for (uint32_t r : {1u, 2u, 3u}) {
    ASSERT_TRUE(zaz->go_to(r).is_ok());
    // 4 keys were counted before these and there are 10 in all; with updates every 2 keys, the
    // second key shows 4 + 2 of 10.
    auto v = REDAJKLUCZ(ctx, 4, 10, counter, 2, *key, *zaz);
    ASSERT_TRUE(v.is_ok());
    keys.push_back(v->as_char());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"FV 1      1", "FV 2      1", "FV 3      1"}));
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(ctx.progress()->shown_percent, 60);  // at the 2nd key: 4 + 2 of 10
}

TEST(ProcessName, IsAPlainStemOfThisRun) {
  const std::string name = NAZWA_PROCESU();
  EXPECT_EQ(name, NAZWA_PROCESU());
  // The stem plus one added character, as the temporary index's name uses, must fit in 14
  // characters.
  EXPECT_LE(name.size() + 1, 14u);
  for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  EXPECT_EQ(GIVE_EXT(), ".cdx");
}

}  // namespace
}  // namespace xtarnvik
