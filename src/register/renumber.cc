#include "register/renumber.h"

#include <string>
#include <vector>

#include "core/stop_signals.h"
#include "core/text.h"
#include "register/numbering.h"
#include "register/periods.h"
#include "register/quarter_chooser.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/get.h"
#include "xmerlo/paths.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/temp_files.h"
#include "xtarnvik/windows.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"
#include "xveldra/wyb_zakl.h"

namespace reg {
namespace {

void closed_message(Session& s, int month, int year) {
  const std::string name = (month >= 1 && month <= 12) ? s.suite.tab_mies[size_t(month - 1)] : "";
  xtarnvik::KOM3(s.base(),
                 std::vector<std::string>{"Ewidencja za " + name + core::str(year, 5) +
                                              " jest zamknie`ta !",
                                          "Przenumerowanie niemox`liwe!"},
                 0, 0, 3);
}

// The state of a month's period record, sought exactly: nullopt when there
// is none (an open month). A record that cannot be sought is told and
// counts as closed: nothing is renumbered on a state not read.
std::optional<int> month_status(Session& s, xbase::WorkArea& ryczal_s, int year, int month) {
  auto found = ryczal_s.seek(period_key(s, year, month));
  if (!table_ok(s, ryczal_s, found)) return 2;
  if (!found.value()) return std::nullopt;
  return period_status(ryczal_s);
}

// Entries numbered between two commits of a renumbering.
constexpr int kNumbersPerCommit = 100;

// Numbers the range of `z` between scopes set on its first order.
void number_range(Session& s, xbase::WorkArea& z, int year, int first_month, int last_month) {
  xtarnvik::BaseContext& ctx = s.base();
  xtarnvik::select_area(ctx, kZazidov);
  const int start = renumber_start(s, z, year, first_month);
  xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeTop, period_key(s, year, first_month));
  xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeBottom, period_key(s, year, last_month));
  if (table_ok(s, z, z.go_top())) PRZENUMERUJ(s, start);
  xtarnvik::CMXCLRSCOPE(ctx, z, xtarnvik::kScopeTop);
  xtarnvik::CMXCLRSCOPE(ctx, z, xtarnvik::kScopeBottom);
}

}  // namespace

int renumber_start(Session& s, xbase::WorkArea& z, int year, int month) {
  // The entry before the range; when the table cannot be searched the user
  // is told and the start offered is 1 (the dialog lets it be changed).
  if (!table_ok(s, z, z.seek(period_key(s, year, month), xbase::SeekMode::kSoft)) ||
      !table_ok(s, z, z.skip(-1)))
    return 1;
  std::optional<PrecedingEntry> before;
  if (!z.bof() && !z.eof()) {
    before = PrecedingEntry{z.get_char("PRZEDS"), z.get_char("ZAKLAD"), z.get_date("DATA_PRZCH"),
                            static_cast<int>(z.get_decimal("LP").to_int64())};
  }
  return renumber_start_number(before, s.suite.p_przds, s.suite.p_zkld, year);
}

int browsed_range_start(Session& s, xbase::WorkArea& z) {
  xtarnvik::BaseContext& ctx = s.base();
  const RegisterContext& rc = *s.reg;
  const int first = rc.mies_p != 0 ? MIES_PK(rc.mc) : rc.mc;
  // The entry before the range lies outside the browse's scopes: look
  // without them, then put them back as they were.
  const uint32_t at = z.recno();
  const xbase::Value top = xtarnvik::CMXCLRSCOPE(ctx, z, xtarnvik::kScopeTop);
  const xbase::Value bottom = xtarnvik::CMXCLRSCOPE(ctx, z, xtarnvik::kScopeBottom);
  const int start = renumber_start(s, z, rc._rok, first);
  xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeTop, top);
  xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeBottom, bottom);
  z.go_to(at).ignore_error();  // the browse redraws from where it stands
  return start;
}

namespace {

// The start number, asked in its window with `nr_pocz` offered. True once
// it is accepted and this station holds the whole register and the period
// record; a refused lock asks again, Esc (and no to going on) gives up.
bool ask_start_number(Session& s, xbase::WorkArea& z, xbase::WorkArea& r, int& nr_pocz) {
  xtarnvik::BaseContext& ctx = s.base();
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 38);
  xtarnvik::K_NORM(ctx);
  const xtarnvik::WindowHandle h =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 9, 20, 12, 60, "Nr pocza`tkowy", 38);
  const std::string label = xmerlo::_P(ctx, "Podaj numer pocza`tkowy:");
  bool dalej = false;
  for (;;) {
    xtarnvik::SAY(ctx, 11, 25, label);
    xmerlo::GetList fields{
        xmerlo::make_get(11, 25 + static_cast<int>(label.size()) + 1, nr_pocz, "99999", "nr_pocz")};
    fields.back().valid = [](const xbase::Value& v) {
      return v.type() == xbase::ValueType::kNumeric && v.as_numeric() >= core::Decimal::from_int(1);
    };
    xtarnvik::STATLINE(ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
    xmerlo::READMODAL(ctx, fields);
    xtarnvik::STATLINE(ctx, -1);
    if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
      if (s.suite.p_query > 1 && xtarnvik::DECYZJA(ctx, false, "Czy kontynuowac` ?")) continue;
      break;
    }
    // The period record too: no station closes the period, or books into
    // it, while its entries change numbers.
    if (xtarnvik::_FILE_LOCK(ctx, z)) {
      if (xtarnvik::_REC_LOCK(ctx, r)) {
        dalej = true;
        break;
      }
      table_ok(s, z, z.unlock_all());
    }
  }
  xtarnvik::ZWIN(ctx, h);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return dalej;
}

// The numbering order over the range only (revenue date, kind with
// stock-taking first, document number, record number; `LP` is not in it,
// so giving a record its number does not move it in this order), in the
// station's temporary files, where what an earlier run killed part way
// left behind is cleared first. The path of its file, or the failure
// (told, `_file_error` set).
core::Result<std::string> build_numbering_order(Session& s, xbase::WorkArea& z, int64_t ile_rek) {
  xtarnvik::BaseContext& ctx = s.base();
  const int64_t co_ile = std::max<int64_t>(1, ile_rek / 100);
  const int key_length = xveldra::field_width(z, "PRZEDS", 10) + xveldra::field_width(z, "ZAKLAD", 1) +
                         8 + 1 + xveldra::field_width(z, "NR_DOW_SPR", 25) + 10;
  auto key = [](xbase::WorkArea& a) -> core::Result<std::string> {
    RenumberItem item{a.get_char("PRZEDS"), a.get_char("ZAKLAD"), a.get_date("DATA_PRZCH"),
                      a.get_char("STATUS_POZ"), a.get_char("NR_DOW_SPR"), a.recno()};
    return renumber_key(item);
  };
  auto shown = [&](uint64_t done) {
    xtarnvik::GOPROGRES(ctx, static_cast<int64_t>(done), ile_rek);
    return true;
  };
  std::string path;
  core::Status built = [&]() -> core::Status {
    auto dir = xtarnvik::temp_files_dir();
    if (!dir) return dir.status();
    xtarnvik::remove_dead_process_files(dir.value());
    path = dir.value() + xtarnvik::NAZWA_PROCESU() + "p" + xtarnvik::GIVE_EXT();
    return z.create_temp_index(path, key, key_length, shown, uint64_t(co_ile));
  }();
  if (!built) {
    xtarnvik::set_file_error(ctx, 1);
    xtarnvik::report_table_error(ctx, "Bl`a`d tworzenia indeksu bazy ZAZIDOV", built);
    if (path.empty()) return built;
    // A half-built file is erased with the rest.
    return core::Result<std::string>(path);
  }
  return path;
}

// Numbers the entries of the numbering order from `nr_pocz`, in batches of
// kNumbersPerCommit entries, each one commit of the register with the
// period record read afresh: a period closed meanwhile stops the run
// without a word (what was numbered before stays numbered, as after a
// stop), a kill rolls back the batch under way, never part of an entry.
// The period record's state says, in the same commits, whether the
// period's numbering is whole: the first batch marks the period as under
// renumbering and the batch that numbers its last entry clears the mark,
// so a run cut off between them (stopped, failed, killed) leaves the mark
// for the next station that opens the period. The stop request is looked
// at once an entry, the user's only: a signal that asks the program to
// end lets the run finish first (a second or so for tens of thousands of
// entries), as nothing can undo the numbers already given. The messages
// wait for the user and come after the batches. A number that cannot be
// written stops the run (the record would not move on and the same entry
// would take number after number): `write_error` holds it.
RenumberOutcome number_in_batches(Session& s, xbase::WorkArea& z, xbase::WorkArea& r,
                                  int& nr_pocz, int64_t ile_rek, core::Status& write_error) {
  xtarnvik::BaseContext& ctx = s.base();
  const uint32_t period = r.recno();
  const int first_number = nr_pocz;
  int64_t lpp = ile_rek / 2;
  RenumberOutcome outcome = RenumberOutcome::kComplete;
  while (!z.eof() && outcome == RenumberOutcome::kComplete) {
    bool closed = false;
    write_error = xbase::commit_together({&z, &r}, [&]() -> core::Status {
      if (core::Status st = r.go_to(period); !st) return st;
      if (is_closed(period_status(r))) {
        closed = true;
        return core::Status::invalid("period closed");
      }
      for (int in_batch = 0; in_batch < kNumbersPerCommit && !z.eof(); ++in_batch) {
        if (core::stop_signal() == 0 && xtarnvik::PRZERWANIE(ctx)) {
          outcome = RenumberOutcome::kStoppedByUser;
          break;
        }
        if (nr_pocz > kMaxLp) {
          outcome = RenumberOutcome::kLimitReached;
          break;
        }
        if (core::Status st = z.set_decimal("LP", core::Decimal::from_int(nr_pocz)); !st) return st;
        if (core::Status st = z.skip(1); !st) return st;
        ++nr_pocz;
        xtarnvik::GOPROGRES(ctx, ++lpp, ile_rek);
      }
      const bool whole = z.eof() && outcome == RenumberOutcome::kComplete;
      if (!whole && nr_pocz == first_number) return core::Status::ok();  // nothing numbered
      const int state = whole ? kPeriodOpen : kPeriodRenumbering;
      if (period_status(r) == state) return core::Status::ok();
      return r.set_decimal("STATUS", core::Decimal::from_int(state));
    });
    if (closed) {
      write_error = core::Status::ok();
      return RenumberOutcome::kPeriodClosed;
    }
    if (!write_error) return RenumberOutcome::kFailed;
  }
  return outcome;
}

}  // namespace

RenumberOutcome PRZENUMERUJ(Session& s, int nr_pocz) {
  xtarnvik::BaseContext& ctx = s.base();
  xbase::WorkArea* zp = zazidov_area(s);
  xbase::WorkArea* rp = ryczal_s_area(s);
  if (zp == nullptr || rp == nullptr || rp->eof()) return RenumberOutcome::kNotRun;
  xbase::WorkArea& z = *zp;
  xbase::WorkArea& r = *rp;
  xtarnvik::select_area(ctx, kZazidov);
  // A register that cannot be counted is told and not numbered.
  const std::optional<uint64_t> counted = xtarnvik::count_or_tell(ctx, z);
  if (!counted) return RenumberOutcome::kFailed;
  const int64_t ile_rek = 2 * static_cast<int64_t>(*counted);
  xtarnvik::FileErrorScope file_error(ctx);
  if (!ask_start_number(s, z, r, nr_pocz)) return RenumberOutcome::kNotRun;
  const uint32_t period = r.recno();

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przenumerowanie danych ...");
  const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
  xtarnvik::STATLINE(ctx, "Indeksowanie danych ...");
  const core::Result<std::string> order = build_numbering_order(s, z, ile_rek);
  xtarnvik::STATLINE(ctx, -1);
  xtarnvik::STATLINE(ctx, "Esc-Przerwanie");

  RenumberOutcome outcome = RenumberOutcome::kFailed;
  if (file_error.value() == 0 && table_ok(s, z, z.go_top())) {
    core::Status write_error;
    outcome = number_in_batches(s, z, r, nr_pocz, ile_rek, write_error);
    if (outcome == RenumberOutcome::kLimitReached)
      xtarnvik::KOM3(ctx, std::string(kLpRangeMessage), 0, 0, 3);
    if (!write_error) xtarnvik::report_table_error(ctx, "Bl`a`d zapisu bazy ZAZIDOV", write_error);
  }
  if (!table_ok(s, z, z.commit())) outcome = RenumberOutcome::kFailed;
  xtarnvik::ZWIN(ctx, progress);
  xtarnvik::CLOSE_IND(ctx, z);
  if (order) xtarnvik::erase_file(order.value());
  xtarnvik::STATLINE(ctx, -1);
  xtarnvik::ZWIN(ctx, wait);
  if (!table_ok(s, z, z.unlock_all())) outcome = RenumberOutcome::kFailed;
  if (!table_ok(s, r, r.unlock(period))) outcome = RenumberOutcome::kFailed;
  xtarnvik::FLUSH(ctx);
  if (outcome == RenumberOutcome::kComplete && s.suite.p_query > 2)
    xtarnvik::KOM3(ctx, "Przenumerowanie zostal`o zakon`czone !", 0, 0, 3);
  if (outcome == RenumberOutcome::kStoppedByUser)
    xtarnvik::KOM3(ctx, "Przenumerowanie zostal`o przerwane !", 0, 0, 3);
  if (outcome == RenumberOutcome::kLimitReached)
    xtarnvik::KOM3(ctx, "Przenumerowanie nie zostal`o dokon`czone !", 0, 0, 3);
  return outcome;
}

bool renumbering_cut_off(Session& s, xbase::WorkArea& r) {
  if (r.eof() || period_status(r) != kPeriodRenumbering) return false;
  const uint32_t period = r.recno();
  const core::Status locked = r.rlock();
  if (locked.code() == core::Status::Code::kLocked) return false;
  if (!table_ok(s, r, locked)) return false;
  const bool cut_off = period_status(r) == kPeriodRenumbering;  // read afresh under the lock
  table_ok(s, r, r.unlock(period));
  return cut_off;
}

bool offer_renumbering(Session& s) {
  return xtarnvik::DECYZJA(s.base(), true, "Przenumerowanie zapiso`w tego okresu zostal`o przerwane !", 0, 0,
                           {"Numery pozycji moga` sie` powtarzac`.", "Czy przenumerowac` je teraz (F7) ?"});
}

void RYCZ_PRZENUM(Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  const std::string entry_area = xtarnvik::table_session(ctx).selected_alias();
  auto back = [&] { xtarnvik::select_area(ctx, entry_area); };
  if (!xveldra::enterprise_chosen(ctx, s.suite)) return back();
  if (xtarnvik::BLOKADA(s.base(), 2, s.suite.p_przds)) return back();
  if (!xtarnvik::_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S", "SS")) return back();
  auto close = [&] {
    xtarnvik::_CLOSE_SET(ctx, "ZAZIDOV");
    back();
  };
  xbase::WorkArea* z = zazidov_area(s);
  xbase::WorkArea* r = ryczal_s_area(s);
  if (z == nullptr || r == nullptr) return close();

  if (xveldra::CZY_KWARTAL(s.suite)) {
    int mies_p = 0, mies_k = 0, rok_p = 0;
    if (!WYBIERZ_KWARTAL(ctx, s.suite, mies_p, mies_k, rok_p)) return close();
    bool ok = true;
    for (int mc = mies_p; mc <= mies_k; ++mc) {
      const std::optional<int> status = month_status(s, *r, rok_p, mc);
      if (status && is_closed(*status)) {
        closed_message(s, mc, rok_p);
        ok = false;
      }
    }
    if (ok && xveldra::UST_MCPODS(s.suite, *r, rok_p, mies_p))
      number_range(s, *z, rok_p, mies_p, mies_k);
    return close();
  }

  xtarnvik::Okres chosen;
  if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, chosen, true)) return close();
  const int rok = xtarnvik::_ROK(ctx, chosen);
  const int mc = xtarnvik::_MIESIAC(ctx, chosen);
  xtarnvik::select_area(ctx, kZazidov);
  auto found = z->seek(period_key(s, rok, mc));
  if (!table_ok(s, *z, found)) return close();
  if (!found.value()) {
    const std::string name = s.suite.tab_mies[size_t(mc - 1)];
    xtarnvik::KOM3(ctx,
                   "Dla miesia`ca " + name + core::str(rok, 5) + " brak zapiso`w w ewidencji !", 0,
                   0, 3);
    return close();
  }
  // The month's period record is where its state is read again at every
  // batch of the numbering (appended, open, when the month has none).
  if (!xveldra::UST_MCPODS(s.suite, *r, rok, mc)) return close();
  if (is_closed(period_status(*r))) closed_message(s, mc, rok);
  else number_range(s, *z, rok, mc, mc);
  close();
}

}  // namespace reg
