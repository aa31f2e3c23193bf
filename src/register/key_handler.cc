#include "register/key_handler.h"

#include <functional>
#include <optional>

#include "register/booking.h"
#include "register/computed.h"
#include "register/entry_form.h"
#include "register/numbering.h"
#include "register/panel.h"
#include "register/periods.h"
#include "register/records.h"
#include "register/regimes.h"
#include "register/renumber.h"
#include "register/routines_above.h"
#include "screen/keys.h"
#include "xmerlo/get.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/viewer.h"
#include "xtarnvik/windows.h"
#include "xveldra/tables.h"

namespace reg {
namespace {

namespace key = screen::key;
using xtarnvik::kBrowseGoOn;
using xtarnvik::kBrowseLeave;
using xtarnvik::kBrowseReread;

bool ten_columns(const Session& s) { return CZY_10_STAWEK(s.reg->mies); }

// Takes back an appended entry that was not booked: marked deleted,
// unlocked, the browse back where it stood. A failure here was told already
// (or is told once, by the first call that meets it); the mark still goes to
// the file with the first write that succeeds. An entry whose first write
// failed was never appended: the area stands at end of file, with nothing
// to mark.
void discard_new_entry(Session& s, xbase::WorkArea& z, uint32_t entry, uint32_t before) {
  if (z.recno() != entry) z.go_to(entry).ignore_error();
  if (z.eof() || table_ok(s, z, z.delete_record())) {
    if (table_ok(s, z, z.go_top()) && !z.eof()) table_ok(s, z, z.go_to(before));
  }
  z.unlock(entry).ignore_error();
}

// Whether the record under the browse, as read under its lock, is an entry
// of the period. A deleted one is not: an entry another station deleted
// meanwhile, or a new entry taken back after its booking failed, where the
// browse can stand until it is read again. Its amounts are in no totals,
// so an edit or a deletion of it would move them wrongly.
bool live_entry(const xbase::WorkArea& z) { return !z.eof() && !z.deleted(); }

// Moves the browse off a record that is no longer an entry, to the entry
// after it, as after a deletion.
void step_off(Session& s, xbase::WorkArea& z) {
  if (table_ok(s, z, z.skip(1))) {
    const uint32_t next = z.recno();
    if (table_ok(s, z, z.go_top()) && !z.eof()) table_ok(s, z, z.go_to(next));
  }
}

int leave(Session& s) {
  if (s.suite.p_query > 1)
    return xtarnvik::DECYZJA(s.base(), false, "Czy kontynuowac` przegla`d ?") ? kBrowseGoOn
                                                                                : kBrowseLeave;
  return kBrowseLeave;
}

// The state as it is now: another station may have closed the period
// since the browse read its record. A record that cannot be read is told,
// and the change does not start.
std::optional<bool> period_closed(Session& s, xbase::WorkArea& r) {
  if (!reread_period(s, r)) return std::nullopt;
  return is_closed(period_status(r));
}

// Runs `form` on the new entry `z` stands on and books what it typed,
// until it is booked or the form is left: a booking another station kept
// out brings the form back with what was typed (told).
bool fill_and_book(Session& s, xbase::WorkArea& z, int form_columns, const std::function<bool()>& form) {
  for (;;) {
    if (!form()) return false;
    const Booked booked = save_new_entry(s, z, form_columns);
    if (booked != Booked::kBusy) return booked == Booked::kDone;
    tell_not_saved(s);
  }
}

int add(Session& s, xbase::WorkArea& z, xbase::WorkArea& r, bool ends_browse) {
  xtarnvik::BaseContext& ctx = s.base();
  const RegisterContext& rc = *s.reg;
  const int refused = ends_browse ? kBrowseLeave : kBrowseGoOn;
  const std::optional<bool> closed = period_closed(s, r);
  if (!closed) return refused;
  if (*closed) {
    xtarnvik::KOM3(ctx, kClosedMessage, 0, 0, 3);
    return refused;
  }
  const int item = xtarnvik::MENU(ctx, add_menu_items(rc.mies), xtarnvik::kNil, xtarnvik::kNil, 1,
                                  xtarnvik::kNil, xtarnvik::kNil, xtarnvik::kNil, xtarnvik::kNil,
                                  xtarnvik::kStyleDialog, xtarnvik::kNil, "Wybierz");
  const AddChoice choice = add_choice(rc.mies, item);
  if (choice == AddChoice::kNone) return refused;
  const uint32_t before = z.recno();
  const Appended appended = append_new_entry(s, z);
  if (appended == Appended::kRefused) {
    table_ok(s, z, z.go_to(before));
    return refused;
  }
  const core::Date first = first_day_of_month(rc.mc, rc._rok);
  // The blank entry is written (marked deleted) before the form opens: until
  // its first commit it keeps every other station from appending, and the
  // form waits for the user. It stays out of every period (other stations'
  // browses and exports) until it is booked, and stays locked for the form.
  // (Its number is known from this first commit on.)
  const uint32_t entry = z.recno();
  if (appended != Appended::kDone || !table_ok(s, z, z.set_char("PRZEDS", s.suite.p_przds)) ||
      !table_ok(s, z, z.set_char("ZAKLAD", s.suite.p_zkld)) ||
      !table_ok(s, z, z.set_date("DATA_WPISU", first)) ||
      (choice == AddChoice::kRevenue && !table_ok(s, z, z.set_date("DATA_PRZCH", first)))) {
    discard_new_entry(s, z, entry, before);
    return kBrowseReread;
  }
  // The forms fill the record buffer; the booking writes it, numbers it and
  // moves the totals in one commit. The new-deduction forms book their
  // entry themselves (its amounts depend on the period's revenue as the
  // booking reads it).
  bool booked = false;
  switch (choice) {
    case AddChoice::kRevenue:
      if (ten_columns(s)) {
        booked = fill_and_book(s, z, kColumns, [&] { return ED_RYCZ_NEW(s, true, rc._rok); });
      } else {
        booked = fill_and_book(s, z, 8, [&] { return EDYCJA_ZAZIDOV(s, true, rc._rok); });
      }
      break;
    case AddChoice::kDeductionFromRevenue: booked = call_ODL_PRZYCH(s); break;
    case AddChoice::kDeductionFromTax: booked = call_ODL_PODAT(s); break;
    case AddChoice::kTaxDue: booked = fill_and_book(s, z, kColumns, [&] { return tax_due_window(s); }); break;
    case AddChoice::kTaxAfterDeductions:
      booked = fill_and_book(s, z, kColumns, [&] { return tax_after_deductions_window(s); });
      break;
    case AddChoice::kStockTaking:
      booked = fill_and_book(s, z, kColumns, [&] { return stock_taking_window(s); });
      break;
    case AddChoice::kNone: break;
  }
  xtarnvik::select_area(ctx, kZazidov);
  if (booked) table_ok(s, z, z.unlock(entry));
  else discard_new_entry(s, z, entry, before);
  return kBrowseReread;
}

// The remarks of an entry of a closed period.
void edit_remarks(Session& s, xbase::WorkArea& z) {
  xtarnvik::BaseContext& ctx = s.base();
  if (s.suite.p_query > 1 &&
      !xtarnvik::DECYZJA(ctx, true, "Czy przeprowadzic` zmiane` rubryki 'uwagi' ?"))
    return;
  xtarnvik::select_area(ctx, kZazidov);
  const xtarnvik::RecordCopy copy_before = xtarnvik::READ_REKORD(ctx);
  std::string uwagi = z.get_char("UWAGI");
  const xtarnvik::WindowHandle h =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 8, 3, 11, 75, "Uwagi", 38);
  xtarnvik::K_NORM(ctx, -1, 38);
  for (;;) {
    xtarnvik::SAY(ctx, 10, 5, "Uwagi: ");
    xmerlo::GetList fields{xmerlo::make_get(10, 13, uwagi, "@S60", "uwagi")};
    xtarnvik::STATLINE(ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
    xmerlo::READMODAL(ctx, fields);
    xtarnvik::STATLINE(ctx, -1);
    if (xtarnvik::LASTKEY(ctx) == key::kEsc) {
      if (s.suite.p_query > 1 && xtarnvik::DECYZJA(ctx, false, "Czy kontynuowac` ?")) continue;
      break;
    }
    if (xtarnvik::_REC_LOCK(ctx, z)) {
      const bool stored =
          table_ok(s, z, z.set_char("UWAGI", uwagi)) && table_ok(s, z, z.commit());
      // A remark that could not be written is not left to a later write.
      if (!stored) xtarnvik::WRITE_REKORD(ctx, copy_before);
      table_ok(s, z, z.unlock(z.recno()));
      break;
    }
  }
  xtarnvik::ZWIN(ctx, h);
  xtarnvik::K_NORM(ctx);
}

void offer_transfer_order(Session& s, xbase::WorkArea& z) {
  if (transfer_order_possible(s, z) &&
      xtarnvik::DECYZJA(s.base(), true, "Czy drukowac` polecenie przelewu ?"))
    call_ZROB_PRZEL(s, s.reg->_rok);
}

int edit(Session& s, xbase::WorkArea& z, xbase::WorkArea& r) {
  xtarnvik::BaseContext& ctx = s.base();
  if (xtarnvik::BLOKADA(s.base(), 1, s.suite.p_przds)) return kBrowseGoOn;
  const std::optional<bool> closed = period_closed(s, r);
  if (!closed) return kBrowseReread;
  if (*closed) {
    edit_remarks(s, z);
    return kBrowseReread;
  }
  if (s.suite.p_query > 1 &&
      !xtarnvik::DECYZJA(ctx, true, "Czy przeprowadzic` zmiane` pozycji ?")) {
    table_ok(s, z, z.unlock(z.recno()));
    return kBrowseReread;
  }
  bool failed = false;
  if (xtarnvik::_REC_LOCK(ctx, z)) {
    if (!live_entry(z)) {
      table_ok(s, z, z.unlock(z.recno()));
      step_off(s, z);
      return kBrowseReread;
    }
    const EntryAmounts kept = entry_amounts(z);
    const xtarnvik::RecordCopy copy = xtarnvik::READ_REKORD(ctx);
    const EntryKind kind = current_kind(z);
    const bool deduction =
        kind == EntryKind::kDeductionFromRevenue || kind == EntryKind::kDeductionFromTax;
    const int rok = s.reg->_rok;
    for (;;) {
      bool saved;
      if (deduction)
        saved = ten_columns(s) ? call_ED_ODL_NEW(s, rok) : call_ED_ODLICZ(s, rok);
      else
        saved = ten_columns(s) ? ED_RYCZ_NEW(s, false, rok) : EDYCJA_ZAZIDOV(s, false, rok);
      xtarnvik::select_area(ctx, kZazidov);
      if (!saved) {
        // What the form changed goes back (WRITE_REKORD tells its failure).
        if (!xtarnvik::WRITE_REKORD(ctx, copy)) failed = true;
        break;
      }
      // The form's values and the totals' move by new minus kept, as one
      // commit; the kind that decides the move is the one saved.
      const std::vector<xbase::Value> typed = take_typed(z, copy.values);
      const Booked booked = book(s, z, r, BookingRules{}, [&](Booking& b) -> core::Status {
        if (core::Status st = put_values(z, typed); !st) return st;
        const PeriodTotals delta = delta_edit(current_kind(z), kept, entry_amounts(z), true);
        if (core::Status st = z.commit(); !st) return st;
        return b.move_totals(delta);
      });
      if (booked == Booked::kDone) break;
      if (booked == Booked::kBusy) {
        // Another station kept it out: the form again, with what was typed
        // (the values came from this record's form, so each fits).
        put_values(z, typed).ignore_error();
        tell_not_saved(s);
        continue;
      }
      // Nothing was stored; the buffer is put back as it was, so that no
      // later write stores the form's values either. Told already.
      put_values(z, copy.values).ignore_error();
      failed = true;
      break;
    }
  }
  if (failed) {
    z.unlock(z.recno()).ignore_error();  // told already
  } else {
    offer_transfer_order(s, z);
    table_ok(s, z, z.unlock(z.recno()));
  }
  return kBrowseReread;
}

int delete_entry(Session& s, xbase::WorkArea& z, xbase::WorkArea& r) {
  xtarnvik::BaseContext& ctx = s.base();
  if (xtarnvik::BLOKADA(s.base(), 2, s.suite.p_przds)) return kBrowseGoOn;
  const std::optional<bool> closed = period_closed(s, r);
  if (!closed || *closed) return kBrowseGoOn;
  if (!xtarnvik::DECYZJA(ctx, false, "Czy usunac` pozycje ?")) return kBrowseReread;
  if (z.eof()) return kBrowseReread;
  const bool locked = xtarnvik::_REC_LOCK(ctx, z);
  if (locked && !live_entry(z)) {
    step_off(s, z);
  } else if (locked) {
    // The mark and the amounts' leaving the totals are one commit; a period
    // closed meanwhile refuses it without a word, as a closed period
    // refuses Del.
    const PeriodTotals delta = delta_delete(current_kind(z), entry_amounts(z));
    const Booked booked =
        book(s, z, r, BookingRules{.closed_refuses = true, .tell_closed = false},
             [&](Booking& b) -> core::Status {
               if (core::Status st = z.delete_record(); !st) return st;
               if (core::Status st = z.commit(); !st) return st;
               return b.move_totals(delta);
             });
    if (booked == Booked::kDone) {
      step_off(s, z);
    } else if (z.deleted()) {
      // A mark that was not stored must not reach the file later.
      z.recall().ignore_error();
    }
  }
  table_ok(s, z, z.unlock_all());
  return kBrowseReread;
}

int print(Session& s, xbase::WorkArea& z) {
  if (xtarnvik::BLOKADA(s.base(), 1, s.suite.p_przds)) return kBrowseGoOn;
  const uint32_t before = z.recno();
  call_print_register(s, s.reg->_rok);
  xtarnvik::select_area(s.base(), kZazidov);
  table_ok(s, z, z.go_to(before));
  return kBrowseGoOn;
}

int renumber(Session& s, xbase::WorkArea& z) {
  if (xtarnvik::BLOKADA(s.base(), 2, s.suite.p_przds)) return kBrowseGoOn;
  // A register another station holds (an entry being edited, a renumbering)
  // is told at once, before the start number is asked: the lock is taken
  // and given back.
  if (!xtarnvik::_FILE_LOCK(s.base(), z) || !table_ok(s, z, z.unlock_all())) return kBrowseGoOn;
  const uint32_t before = z.recno();
  PRZENUMERUJ(s, browsed_range_start(s, z));
  xtarnvik::select_area(s.base(), kZazidov);
  table_ok(s, z, z.go_to(before));
  return kBrowseReread;
}

}  // namespace

std::vector<std::string> add_menu_items(const core::Date& mies) {
  if (stock_taking_allowed(mies))
    return {"        Przycho`d         ", " Odliczenie od przychodu ", "     Nalex`ny podatek     ",
            "  Spis z natury towaro`w  ", " Odliczenie od podatku   ", " Podatek po odliczeniach "};
  return {"        Przycho`d         ", " Odliczenie od przychodu ", "     Nalex`ny podatek     ",
          " Odliczenie od podatku   ", " Podatek po odliczeniach "};
}

AddChoice add_choice(const core::Date& mies, int item) {
  switch (item) {
    case 1: return AddChoice::kRevenue;
    case 2: return AddChoice::kDeductionFromRevenue;
    case 3: return AddChoice::kTaxDue;
    default: break;
  }
  if (stock_taking_allowed(mies)) {
    switch (item) {
      case 4: return AddChoice::kStockTaking;
      case 5: return AddChoice::kDeductionFromTax;
      case 6: return AddChoice::kTaxAfterDeductions;
      default: return AddChoice::kNone;
    }
  }
  switch (item) {
    case 4: return AddChoice::kDeductionFromTax;
    case 5: return AddChoice::kTaxAfterDeductions;
    default: return AddChoice::kNone;
  }
}

Booked save_new_entry(Session& s, xbase::WorkArea& z, int form_columns) {
  xbase::WorkArea* r = ryczal_s_area(s);
  if (r == nullptr || !s.reg) return Booked::kFailed;
  const uint32_t entry = z.recno();
  // What the form typed: a booking that fails leaves the buffer as the
  // file holds the entry.
  const std::vector<xbase::Value> typed = record_values(z);
  const Booked booked = book_new_entry(s, z, *r, browsed_new_entry(s, form_columns));
  if (booked == Booked::kDone) return booked;
  // Nothing of it is in the files (a failure here was told, or the next
  // write tells it): the mark keeps what the buffer still holds from a
  // later write. Kept out by another station, it is to be booked again as
  // typed (the booking recalls it).
  if (z.recno() != entry) z.go_to(entry).ignore_error();
  if (z.eof()) return booked;
  if (booked == Booked::kBusy) put_values(z, typed).ignore_error();
  z.delete_record().ignore_error();
  return booked;
}

int F_ZAZIDOV(Session& s, int mode) {
  xtarnvik::BaseContext& ctx = s.base();
  const int k = xtarnvik::LASTKEY(ctx);
  RZUC_OPIS(s);
  xbase::WorkArea* z = zazidov_area(s);
  xbase::WorkArea* r = ryczal_s_area(s);
  int answer = kBrowseGoOn;
  if (z == nullptr || r == nullptr || !s.reg) {
    answer = kBrowseLeave;
  } else {
    xtarnvik::select_area(ctx, kZazidov);
    const bool at_end = z->eof();
    if (k == key::kEsc || k == key::kCtrlW ||
        (xmerlo::K_CLOSE(k) && k != 1 && k != key::kCtrlW && k != key::kCtrlF1)) {
      answer = leave(s);
    } else if (k == key::kIns || at_end || mode == 3) {
      answer = add(s, *z, *r, at_end || mode == 3);
    } else if ((k == key::kEnter || k == key::kF4) && mode != 0) {
      answer = edit(s, *z, *r);
    } else if (k == key::kDel) {
      answer = delete_entry(s, *z, *r);
    } else if (k == key::kF6) {
      answer = print(s, *z);
    } else if (k == key::kCtrlP && transfer_order_possible(s, *z) &&
               xtarnvik::DECYZJA(ctx, true, "Czy drukowac` polecenie przelewu ?")) {
      call_ZROB_PRZEL(s, s.reg->_rok);
      answer = kBrowseGoOn;
    } else if (k == key::kF7 && !is_closed(period_status(*r))) {
      answer = renumber(s, *z);
    }
  }
  xtarnvik::CLEAR_KEYBOARD(ctx);
  xtarnvik::KEYBOARD(ctx, 0);
  return answer;
}

}  // namespace reg
