#include "register/booking.h"

#include <algorithm>
#include <optional>
#include <string>

#include "register/numbering.h"
#include "register/periods.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace reg {

core::Status Booking::move_totals(const PeriodTotals& delta) {
  core::Status st = add_to_period(ryczal_s_, delta);
  return st ? st : end(End::kTotals, st);
}

core::Status Booking::refuse() {
  return end(End::kRefused, core::Status::invalid("booking refused"));
}

Booked book(Session& s, xbase::WorkArea& zazidov, xbase::WorkArea& ryczal_s,
            const BookingRules& rules, const BookingStep& step) {
  xtarnvik::BaseContext& ctx = s.base();
  if (ryczal_s.eof()) {
    table_ok(s, ryczal_s, core::Status::not_found("brak rekordu podsumowania okresu"));
    return Booked::kFailed;
  }
  const uint32_t period = ryczal_s.recno();
  if (!xtarnvik::_REC_LOCK(ctx, ryczal_s)) return Booked::kBusy;
  Booking b(ryczal_s);
  bool step_ok = false;
  core::Status st = xbase::commit_together({&zazidov, &ryczal_s}, [&]() -> core::Status {
    // Read afresh under the lock: what another station booked, or a close,
    // counts from here on.
    if (core::Status read = ryczal_s.go_to(period); !read) return b.end(Booking::End::kPeriod, read);
    if (rules.closed_refuses && is_closed(period_status(ryczal_s)))
      return b.end(Booking::End::kClosed, core::Status::invalid("period closed"));
    core::Status done = step(b);
    step_ok = done.is_ok();
    return done;
  });
  // Nothing is pending on the record: a refused unlock is told, and what
  // was booked stays booked.
  if (core::Status un = ryczal_s.unlock(period); !un) table_ok(s, ryczal_s, un);
  if (st) return Booked::kDone;
  switch (b.end_) {
    case Booking::End::kClosed:
      if (rules.tell_closed) xtarnvik::KOM3(ctx, kClosedMessage, 0, 0, 3);
      return Booked::kClosed;
    case Booking::End::kRefused: return Booked::kRefused;
    case Booking::End::kTotals:
      xtarnvik::report_table_error(ctx, "Nie udal`o sie` zaktualizowac` podsumowania okresu.", st);
      return Booked::kFailed;
    case Booking::End::kPeriod: table_ok(s, ryczal_s, st); return Booked::kFailed;
    case Booking::End::kNone: break;
  }
  if (step_ok) {
    // The step's writes were refused together, at the commit.
    xtarnvik::report_table_error(
        ctx, "Bl`a`d zapisu baz " + zazidov.alias() + " i " + ryczal_s.alias(), st);
  } else {
    table_ok(s, zazidov, st);
  }
  // A lock another station kept (a wait the user gave up) is no fault of
  // the booking: it may go in once that station lets go.
  const bool busy = st.code() == core::Status::Code::kCancelled || st.code() == core::Status::Code::kLocked;
  return busy ? Booked::kBusy : Booked::kFailed;
}

void tell_not_saved(Session& s) {
  xtarnvik::KOM3(s.base(),
                 std::vector<std::string>{"Wpis nie zostal` zapisany: inne stanowisko zajmuje baze`.",
                                          "Wpisane dane zostaja` w formularzu: zapisz je ponownie,",
                                          "gdy baza sie` zwolni, albo zrezygnuj (Esc)."},
                 0, 0, 7);
}

std::vector<xbase::Value> record_values(const xbase::WorkArea& area) {
  std::vector<xbase::Value> values;
  values.reserve(size_t(area.field_count()));
  for (int i = 0; i < area.field_count(); ++i) values.push_back(area.get(i));
  return values;
}

core::Status put_values(xbase::WorkArea& area, const std::vector<xbase::Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (core::Status st = area.set(static_cast<int>(i), values[i]); !st) return st;
  }
  return core::Status::ok();
}

std::vector<xbase::Value> take_typed(xbase::WorkArea& area, const std::vector<xbase::Value>& stored) {
  std::vector<xbase::Value> typed = record_values(area);
  // The stored values came from this record: each fits its field.
  put_values(area, stored).ignore_error();
  return typed;
}

Appended append_new_entry(Session& s, xbase::WorkArea& zazidov) {
  if (!xtarnvik::_APPE_BLAN(s.base(), zazidov)) return Appended::kRefused;
  // Its first write already holds 0 and 'F' where nothing is filled in.
  const bool written = table_ok(s, zazidov, xveldra::initial_field_values(zazidov)) &&
                       table_ok(s, zazidov, zazidov.delete_record()) &&
                       table_ok(s, zazidov, zazidov.commit());
  return written ? Appended::kDone : Appended::kNotWritten;
}

NewEntry browsed_new_entry(const Session& s, int form_columns) {
  const RegisterContext& rc = *s.reg;
  const bool quarterly = rc.mies_p != 0;
  NewEntry e;
  e.year = rc._rok;
  e.first_month = quarterly ? MIES_PK(rc.mc) : rc.mc;
  e.last_month = quarterly ? MIES_KK(rc.mc) : rc.mc;
  e.form_columns = form_columns;
  return e;
}

core::Result<int> highest_lp(const Session& s, xbase::WorkArea& zazidov, int year, int first,
                             int last) {
  int highest = 0;
  for (int m = first; m <= last && m >= 1; ++m) {
    auto found = zazidov.seek_last(period_key(s, year, m));
    if (!found) return found.status();  // an error is not "no entries"
    if (found.value())
      highest = std::max(highest, static_cast<int>(zazidov.get_decimal("LP").to_int64()));
  }
  return highest;
}

Booked book_new_entry(Session& s, xbase::WorkArea& zazidov, xbase::WorkArea& ryczal_s,
                      const NewEntry& e) {
  const uint32_t entry = zazidov.recno();
  bool out_of_numbers = false;
  const Booked booked = book(s, zazidov, ryczal_s, e.rules, [&](Booking& b) -> core::Status {
    // What the buffer holds was written before the booking into the
    // deleted record; live, the entry is part of the booking.
    if (core::Status st = zazidov.recall(); !st) return st;
    if (e.fill) {
      if (core::Status st = e.fill(b); !st) return st;
    }
    const EntryKind kind = current_kind(zazidov);
    const EntryAmounts amounts = entry_amounts(zazidov);
    // Written with `LP` 0 first: it then sorts first in its month and the
    // highest number is another entry's.
    if (core::Status st = zazidov.commit(); !st) return st;
    const core::Result<int> highest = highest_lp(s, zazidov, e.year, e.first_month, e.last_month);
    if (!highest) return highest.status();
    if (core::Status st = zazidov.go_to(entry); !st) return st;
    const int others[1] = {highest.value()};
    const std::optional<int> lp = next_entry_number(others);
    if (!lp) {
      out_of_numbers = true;
      return b.refuse();
    }
    if (core::Status st = zazidov.set_decimal("LP", core::Decimal::from_int(*lp)); !st) return st;
    if (core::Status st = zazidov.commit(); !st) return st;
    return b.move_totals(delta_add(kind, amounts, e.form_columns));
  });
  if (out_of_numbers) xtarnvik::KOM3(s.base(), std::string(kLpRangeMessage), 0, 0, 3);
  return booked;
}

}  // namespace reg
