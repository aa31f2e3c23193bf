#include "periods/closing.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "periods/period_sums.h"
#include "register/periods.h"
#include "register/quarter_chooser.h"
#include "register/records.h"
#include "register/totals.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace periods {

namespace {

// A settlement period of the working year: a month (first == last) or a
// quarter; its state and totals live in the record of its last month.
struct Chosen {
  int first = 0;
  int last = 0;
};

// The texts and choices that differ between the months' and the quarters'
// screens.
struct Screen {
  std::string title;
  // Draws the status window; returns its handle.
  std::function<xtarnvik::WindowHandle(reg::Session&, int year)> draw_states;
  // Esc: nullopt.
  std::function<std::optional<Chosen>(reg::Session&, int& year)> choose;
  // The period before, in the same year (nullopt: the year's first).
  std::function<std::optional<Chosen>(const Chosen&)> previous;
  std::function<std::string(reg::Session&, const Chosen&, int year)> already_closed, reopen_question,
      reopened, close_question, closing, closed;
  std::function<std::vector<std::string>(reg::Session&, const Chosen&, const Chosen& prev, int year)>
      previous_open;
  std::string no_entries_note;
};

std::string y5(int year) { return core::str(year, 5); }

const std::string& name(reg::Session& s, int month) { return s.suite.tab_mies[size_t(month - 1)]; }

std::string big_name(reg::Session& s, int month) {
  return xtarnvik::Z_DUZEJ(name(s, month), s.base().screen().code_page());
}

std::string numeral(int month) { return reg::ARAB2RZYM(reg::NRKWARTAL(month)); }

// The state as the status window shows it (a month without a record is
// open); the table's error when the period record could not be read.
core::Result<std::string> state_text(reg::Session& s, int year, int month) {
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  if (r == nullptr) return core::Status::not_found("RYCZAL_S");
  auto found = r->seek(xbase::Value(reg::period_key(s, year, month)));
  if (!found) return found.status();
  if (*found && reg::is_closed(reg::period_status(*r))) return xmerlo::_P(s.base(), "zamknie`ty");
  return std::string("otwarty");
}

// Writes the states of the status window: `label(i)` and the state of
// period i (of the record of month `month_of(i)`), one line each from row
// `first_row` + 1. A state that could not be read is left empty, never
// shown as open or closed, and the first such failure is told.
void show_states(reg::Session& s, int year, int count, int first_row, int col,
                 const std::function<std::string(int)>& label,
                 const std::function<int(int)>& month_of) {
  bool told = false;
  for (int i = 1; i <= count; ++i) {
    const core::Result<std::string> state = state_text(s, year, month_of(i));
    xtarnvik::SAY(s.base(), first_row + i, col, label(i) + ": " + (state ? state.value() : ""));
    if (!state && !told) {
      told = true;
      xtarnvik::report_table_error(s.base(), "Bl`a`d odczytu bazy RYCZAL_S", state.status());
    }
  }
}

// The period record of `month`, found or appended; the table stands on it.
bool take_record(reg::Session& s, int year, int month) {
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  xtarnvik::select_area(s.base(), reg::kRyczalS);
  return r != nullptr && xveldra::find_or_append_period(*r, s.suite.p_przds, s.suite.p_zkld, year, month);
}

// Whether the register holds an entry of one of the months; nullopt when
// it cannot be read (told), which is not a period without entries.
std::optional<bool> has_entries(reg::Session& s, int year, const Chosen& p) {
  xbase::WorkArea* z = reg::zazidov_area(s);
  if (z == nullptr) return false;
  for (int m = p.first; m <= p.last; ++m) {
    const std::optional<bool> found =
        xtarnvik::seek_or_tell(s.base(), *z, xbase::Value(reg::period_key(s, year, m)));
    if (!found || *found) return found;
  }
  return false;
}

// Whether a renumbering of the period was cut off part way, or runs at
// another station now (its record marked): its numbers may stand twice,
// and a closed period can no longer be renumbered, so it is not closed
// before F7 has run to its end. nullopt when a record cannot be read (told).
std::optional<bool> renumbering_unfinished(reg::Session& s, int year, const Chosen& p) {
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  if (r == nullptr) return false;
  for (int m = p.first; m <= p.last; ++m) {
    auto found = r->seek(xbase::Value(reg::period_key(s, year, m)));
    if (!found) {
      xtarnvik::report_table_error(s.base(), "Bl`a`d odczytu bazy RYCZAL_S", found.status());
      return std::nullopt;
    }
    if (*found && reg::period_status(*r) == reg::kPeriodRenumbering) return true;
  }
  return false;
}

// A closed period: said so; reopened when service mode is on and the user
// agrees. Service mode is released after the attempt, whatever it gave.
void closed_period(reg::Session& s, const Screen& scr, const Chosen& p, int year) {
  xtarnvik::BaseContext& ctx = s.base();
  xtarnvik::KOM3(ctx, scr.already_closed(s, p, year), 0, 0, 3);
  std::optional<int>& service = xtarnvik::a_b_c(ctx);
  if (!service.has_value()) return;
  if (*service == xtarnvik::kServiceModeValue &&
      xtarnvik::DECYZJA(ctx, true, scr.reopen_question(s, p, year))) {
    xbase::WorkArea* r = reg::ryczal_s_area(s);
    if (r != nullptr && take_record(s, year, p.last) && xtarnvik::_REC_LOCK(ctx, *r)) {
      const uint32_t record = r->recno();
      const int before = reg::period_status(*r);
      core::Status st = r->set_decimal("STATUS", core::Decimal::from_int(0));
      if (st) st = r->commit();
      if (!st) {
        r->set_decimal("STATUS", core::Decimal::from_int(before)).ignore_error();
        xtarnvik::report_table_error(ctx, "Nie udal`o sie` otworzyc` okresu.", st);
      }
      if (core::Status un = r->unlock(record); !un && st) {
        st = un;
        xtarnvik::report_table_error(ctx, "Nie udal`o sie` otworzyc` okresu.", un);
      }
      if (st) xtarnvik::KOM3(ctx, scr.reopened(s, p, year), 0, 0, 3);
    }
  }
  service.reset();
}

// Recomputes and closes an open period; true when it was written.
bool close_period(reg::Session& s, const Screen& scr, const Chosen& p, int year) {
  xtarnvik::BaseContext& ctx = s.base();
  xbase::WorkArea* z = reg::zazidov_area(s);
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  if (z == nullptr || r == nullptr) return false;
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, scr.closing(s, p, year));
  xtarnvik::CMXSETSCOPE(ctx, *z, xtarnvik::kScopeTop, xbase::Value(reg::period_key(s, year, p.first)));
  xtarnvik::CMXSETSCOPE(ctx, *z, xtarnvik::kScopeBottom, xbase::Value(reg::period_key(s, year, p.last)));
  const std::optional<uint64_t> counted = xtarnvik::count_or_tell(ctx, *z);
  xtarnvik::CMXCLRSCOPE(ctx, *z, xtarnvik::kScopeTop);
  xtarnvik::CMXCLRSCOPE(ctx, *z, xtarnvik::kScopeBottom);
  if (!counted) {
    // Told; entries that cannot be read are not added up into a closing.
    xtarnvik::ZWIN(ctx, wait);
    return false;
  }
  const int64_t total = static_cast<int64_t>(*counted);
  const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
  int64_t done = 0;
  const Months months{s.suite.p_przds, s.suite.p_zkld, year, p.first, p.last};
  Write what;
  what.odl_podat = false;  // the running total of the deductions from tax stays
  what.status = 2;
  const Outcome outcome = recompute_period(ctx, *z, *r, months, what, [&] {
    xtarnvik::GOPROGRES(ctx, ++done, total);
    return true;
  });
  xtarnvik::ZWIN(ctx, progress);
  xtarnvik::ZWIN(ctx, wait);
  const std::string period = period_name(s.suite.tab_mies, year, p.last);
  switch (outcome) {
    case Outcome::kWritten: return true;
    case Outcome::kBusy:
      xtarnvik::KOM3(ctx,
                     std::vector<std::string>{"Zapisy okresu " + period +
                                                  " sa` zmieniane na innym stanowisku.",
                                              "Okres nie zostal` zamknie`ty - spro`buj ponownie."},
                     0, 0, 7);
      return false;
    case Outcome::kFailed:
    case Outcome::kStopped:
      xtarnvik::KOM3(ctx,
                     std::vector<std::string>{"Nie udal`o sie` zapisac` podsumowania okresu " + period + ".",
                                              "Okres nie zostal` zamknie`ty."},
                     0, 0, 7);
      return false;
  }
  return false;
}

void run(reg::Session& s, const Screen& scr) {
  xtarnvik::BaseContext& ctx = s.base();
  const std::string remembered = xtarnvik::table_session(ctx).selected_alias();
  int year = s.suite.pik_data.year();
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych ...");
  if (!xtarnvik::_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S", "SS")) {
    xtarnvik::select_area(ctx, remembered);
    xtarnvik::ZWIN(ctx, wait);
    return;
  }
  xtarnvik::ZWIN(ctx, wait);
  const screen::CellBuffer saved_screen = ctx.screen().cells();
  const xtarnvik::WindowHandle outer =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 0, 0, 22, 79, scr.title, 32);
  std::optional<xtarnvik::WindowHandle> states;
  xtarnvik::DAJ_WZORZEC(ctx, std::nullopt, "");
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 38);
  xtarnvik::K_NORM(ctx);

  for (;;) {
    // Each pass draws the states afresh over the window of the pass before.
    if (states) xtarnvik::ZWIN(ctx, *states);
    states = scr.draw_states(s, year);
    const std::optional<Chosen> chosen = scr.choose(s, year);
    if (!chosen) break;
    const Chosen& p = *chosen;
    if (!take_record(s, year, p.last)) continue;
    if (reg::is_closed(reg::period_status(*reg::ryczal_s_area(s)))) {
      closed_period(s, scr, p, year);
      continue;
    }
    if (const std::optional<Chosen> prev = scr.previous(p)) {
      if (!take_record(s, year, prev->last)) continue;
      if (!reg::is_closed(reg::period_status(*reg::ryczal_s_area(s)))) {
        xtarnvik::KOM3(ctx, scr.previous_open(s, p, *prev, year), 0, 0, 3);
        continue;
      }
    }
    const std::optional<bool> unfinished = renumbering_unfinished(s, year, p);
    if (!unfinished) continue;
    if (*unfinished) {
      const std::string period = period_name(s.suite.tab_mies, year, p.last);
      xtarnvik::KOM3(ctx,
                     std::vector<std::string>{"Przenumerowanie zapiso`w okresu " + period +
                                                  " zostal`o przerwane !",
                                              "Okres nie zostal` zamknie`ty - przenumeruj zapisy (F7)."},
                     0, 0, 7);
      continue;
    }
    xtarnvik::select_area(ctx, reg::kZazidov);
    std::vector<std::string> note;
    const std::optional<bool> entries = has_entries(s, year, p);
    if (!entries) continue;
    if (!*entries) note.push_back(scr.no_entries_note);
    if (!xtarnvik::DECYZJA(ctx, false, scr.close_question(s, p, year), 0, 0, note)) continue;
    if (close_period(s, scr, p, year) && s.suite.p_query > 2)
      xtarnvik::KOM3(ctx, scr.closed(s, p, year), 0, 0, 3);
  }

  xtarnvik::_CLOSE_SET(ctx, "ZAZIDOV");
  xtarnvik::select_area(ctx, remembered);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  if (states) xtarnvik::ZWIN(ctx, *states);
  xtarnvik::ZWIN(ctx, outer);
  ctx.screen().cells() = saved_screen;
  ctx.screen().refresh();
}

Screen months_screen() {
  Screen scr;
  scr.title = "Zamknie`cie miesia`ca";
  scr.draw_states = [](reg::Session& s, int year) {
    xtarnvik::BaseContext& ctx = s.base();
    const xtarnvik::WindowHandle h =
        xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 4, 47, 18, 75, "Statusy miesie`cy", 38);
    show_states(
        s, year, 12, 5, 49, [&](int i) { return core::padr(big_name(s, i), 11); },
        [](int i) { return i; });
    return h;
  };
  scr.choose = [](reg::Session& s, int& year) -> std::optional<Chosen> {
    xtarnvik::Okres p;  // the working period preselected
    if (!xtarnvik::WYB_OKRESU(s.base(), 0, 10, p, false)) return std::nullopt;
    const int m = xtarnvik::_MIESIAC(s.base(), p);
    (void)year;
    return Chosen{m, m};
  };
  scr.previous = [](const Chosen& p) -> std::optional<Chosen> {
    if (p.first <= 1) return std::nullopt;
    return Chosen{p.first - 1, p.first - 1};
  };
  scr.already_closed = [](reg::Session& s, const Chosen& p, int y) {
    return big_name(s, p.last) + y5(y) + " zostal` jux` zamknie`ty !";
  };
  scr.reopen_question = [](reg::Session& s, const Chosen& p, int y) {
    return "Czy otworzyc` " + name(s, p.last) + y5(y) + " ?";
  };
  scr.reopened = [](reg::Session& s, const Chosen& p, int y) {
    return big_name(s, p.last) + y5(y) + " zostal` otwarty !";
  };
  scr.previous_open = [](reg::Session& s, const Chosen& p, const Chosen& prev, int y) {
    return std::vector<std::string>{
        big_name(s, prev.last) + y5(y) + " nie zostal` jeszcze zamknie`ty .",
        "Zamknie`cie miesia`ca " + name(s, p.last) + y5(y) + " niemox`liwe !"};
  };
  scr.close_question = [](reg::Session& s, const Chosen& p, int y) {
    return "Czy zamkna`c` " + name(s, p.last) + y5(y) + " ?";
  };
  scr.closing = [](reg::Session& s, const Chosen& p, int y) {
    return "zamykanie miesia`ca " + name(s, p.last) + y5(y) + " ...";
  };
  scr.closed = [](reg::Session& s, const Chosen& p, int y) {
    return big_name(s, p.last) + y5(y) + " zostal` zamknie`ty.";
  };
  scr.no_entries_note = "Nie rozpocze`to wpiso`w do ewidencji wybranego miesia`ca !";
  return scr;
}

Screen quarters_screen() {
  Screen scr;
  scr.title = "Zamknie`cie kwartal`u";
  scr.draw_states = [](reg::Session& s, int year) {
    xtarnvik::BaseContext& ctx = s.base();
    const xtarnvik::WindowHandle h = xtarnvik::_ROZWIN(
        ctx, xtarnvik::kStyleDialog, 3, 14, 9, 65,
        "Statusy kwartal`o`w (rok " + core::str(year, 4) + ")", 38);
    show_states(
        s, year, 4, 4, 17,
        [&](int i) {
          return core::padr(xmerlo::_P(ctx, "Kwartal` ") + reg::ARAB2RZYM(i, true, s.suite.tab_mies),
                            35);
        },
        [](int i) { return 3 * i; });
    return h;
  };
  scr.choose = [](reg::Session& s, int& year) -> std::optional<Chosen> {
    int first = 0, last = 0;
    if (!reg::WYBIERZ_KWARTAL(s.base(), s.suite, first, last, year, 14)) return std::nullopt;
    return Chosen{first, last};
  };
  scr.previous = [](const Chosen& p) -> std::optional<Chosen> {
    if (reg::NRKWARTAL(p.first) <= 1) return std::nullopt;
    return Chosen{p.first - 3, p.last - 3};
  };
  scr.already_closed = [](reg::Session&, const Chosen& p, int) {
    return "Kwartal` " + numeral(p.first) + " zostal` jux` zamknie`ty !";
  };
  scr.reopen_question = [](reg::Session&, const Chosen& p, int y) {
    return "Czy otworzyc` kwartal` " + numeral(p.first) + " " + y5(y) + " ?";
  };
  scr.reopened = [](reg::Session& s, const Chosen& p, int y) {
    return xmerlo::_P(s.base(), "Kwartal` ") + numeral(p.first) + " " + y5(y) + " zostal` otwarty !";
  };
  scr.previous_open = [](reg::Session&, const Chosen& p, const Chosen& prev, int y) {
    return std::vector<std::string>{
        "Kwartal` " + numeral(prev.first) + " " + y5(y) + " nie zostal` jeszcze zamknie`ty.",
        "Zamknie`cie  kwartal`u " + numeral(p.first) + " " + y5(y) + " niemox`liwe !"};
  };
  scr.close_question = [](reg::Session&, const Chosen& p, int y) {
    return "Czy zamkna`c` kwartal` " + numeral(p.first) + " " + y5(y) + " ?";
  };
  scr.closing = [](reg::Session&, const Chosen& p, int y) {
    return "zamykanie kwartal`u " + std::to_string(reg::NRKWARTAL(p.first)) + " " + y5(y) + " ...";
  };
  scr.closed = [](reg::Session&, const Chosen& p, int y) {
    return "Kwartal` " + std::to_string(reg::NRKWARTAL(p.first)) + " " + y5(y) + " zostal` zamknie`ty.";
  };
  scr.no_entries_note = "Nie rozpocze`to wpiso`w do ewidencji wybranego kwartal`u !";
  return scr;
}

}  // namespace

void RYCZ_ZAM(reg::Session& s) {
  // The quarters' closing asks the gate itself: a refusal is told once.
  if (xveldra::CZY_KWARTAL(s.suite)) return ZAM_KWART(s);
  if (xtarnvik::BLOKADA(s.base(), 2, s.suite.p_przds)) return;
  run(s, months_screen());
}

void ZAM_KWART(reg::Session& s) {
  if (xtarnvik::BLOKADA(s.base(), 2, s.suite.p_przds)) return;
  run(s, quarters_screen());
}

}  // namespace periods
