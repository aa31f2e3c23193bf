// Booking: the one way the register changes an entry together with the
// totals of its period record.
//
// A period's totals always equal its live entries, and nothing is booked
// into a closed period. Every place that books (a new entry of any kind,
// an edit, a deletion, a new deduction, the annual correction) writes the
// entry and moves the totals as ONE commit of `ZAZIDOV` and `RYCZAL_S`
// (xbase::commit_together): a station killed at any moment leaves both or
// neither. The screens gather what the user types first (in the entry's
// record buffer, or in their own values); book() then does the rest
// without waiting for anybody:
//
//   1. the period record `RYCZAL_S` stands on is locked (the lock routine
//      retries and, when another station keeps it, says so): so closing,
//      the rebuild and other bookings of the period wait for this one;
//   2. inside the commit, the period record is read afresh; a period closed
//      by then (`STATUS` 2 or more) is refused, unless the caller books
//      whatever the state (the annual correction);
//   3. the caller's step writes the entry and moves the totals
//      (Booking::move_totals);
//   4. the period record's lock is let go (the entry's locks are the
//      caller's).
//
// When anything fails or is refused nothing of it stays in the files and
// the areas hold what the files hold; the step may have moved `ZAZIDOV`.
// The step must not wait for the user (the tables' indexes are locked while
// it runs): it returns, and the caller tells.
//
// Only what the step writes is part of the commit: a change still pending
// in a record buffer when the booking starts is written before it, on its
// own. So what a form typed is taken out of the buffer (take_typed) and
// put back by the step, and a new entry stays marked deleted, outside
// every period, until its booking recalls it.
#pragma once

#include <functional>
#include <vector>

#include "core/status.h"
#include "register/records.h"
#include "register/session.h"
#include "register/totals.h"
#include "xbase/area/work_area.h"

namespace reg {

// How a booking ended.
enum class Booked {
  kDone,     // the entry's writes and the totals' change are in the files
  kClosed,   // the period was closed by the time of the booking
  kBusy,     // another station held what the booking needs: the period
             // record, or a lock the commit waited for until the user
             // gave the wait up (told)
  kRefused,  // the step refused; it tells why, after the booking
  kFailed,   // a table call failed (told)
};

struct BookingRules {
  // A closed period refuses the booking (the annual correction books
  // whatever the state).
  bool closed_refuses = true;
  // A refusal for a closed period is told: kClosedMessage (deletions and
  // renumbering refuse silently).
  bool tell_closed = true;
};

class Booking;
using BookingStep = std::function<core::Status(Booking&)>;

// What a booking's step works with.
class Booking {
 public:
  explicit Booking(xbase::WorkArea& ryczal_s) : ryczal_s_(ryczal_s) {}

  // The period record's totals as read afresh under its lock.
  PeriodTotals totals() const { return period_totals(ryczal_s_); }
  // Moves the period's totals by `delta`; refused when a total would not
  // fit its field.
  core::Status move_totals(const PeriodTotals& delta);
  // Ends the step with nothing written: the booking answers kRefused.
  core::Status refuse();

 private:
  friend Booked book(Session&, xbase::WorkArea&, xbase::WorkArea&, const BookingRules&,
                     const BookingStep&);
  // Why the step ended without success, where it is not the entry's table.
  enum class End { kNone, kRefused, kClosed, kTotals, kPeriod };
  core::Status end(End why, core::Status st) {
    end_ = why;
    return st;
  }
  xbase::WorkArea& ryczal_s_;
  End end_ = End::kNone;
};

inline constexpr const char* kClosedMessage = "Ewidencja zazido`vu zostal`a zamknie`ta !";

// Books `step` into the period record `ryczal_s` stands on (see above); the
// caller holds no lock on that record.
Booked book(Session& s, xbase::WorkArea& zazidov, xbase::WorkArea& ryczal_s,
            const BookingRules& rules, const BookingStep& step);

// A form whose booking another station kept out (Booked::kBusy) is not
// closed: what the user typed stays in it, to be saved again once the
// other station lets go, or given up with Esc. This tells the user so,
// after the reason was told.
void tell_not_saved(Session& s);

// The field values of the current record's buffer, in field order.
std::vector<xbase::Value> record_values(const xbase::WorkArea& area);
// Puts `values` (taken from a record of the same table) into the buffer.
core::Status put_values(xbase::WorkArea& area, const std::vector<xbase::Value>& values);
// What a form typed into the record buffer, taken out of it: the buffer
// gets back `stored` (the record as the file holds it), so that nothing of
// the form is written before the booking, whose step puts it back.
std::vector<xbase::Value> take_typed(xbase::WorkArea& area, const std::vector<xbase::Value>& stored);

// Appends a new entry for a form to fill: 0 in its numbers, false in its
// logicals, every other field blank, marked deleted, written
// at once (so that no other station's append waits for the user while the
// form is open), locked. Deleted, it belongs to no period until
// book_new_entry recalls it; one that is never booked stays so. False
// (told) when it could not be appended (the area stands where it stood) or
// written (the area stands at end of file, nothing appended).
enum class Appended { kDone, kRefused, kNotWritten };
Appended append_new_entry(Session& s, xbase::WorkArea& zazidov);

// A new entry to book: appended with append_new_entry, locked, its fields
// filled by a form in the record buffer.
struct NewEntry {
  // The months its number runs over: the browsed month or quarter, or the
  // months of the quarter up to the receiving one (annual correction).
  int year = 0;
  int first_month = 0;
  int last_month = 0;
  // The rate columns a revenue entry's form covers: 8 for the form of up to
  // eight columns (columns 0 to 7 are booked), else all ten.
  int form_columns = kColumns;
  // Writes what depends on the period record as the booking reads it (a
  // deduction spread over the period's revenue); may refuse.
  BookingStep fill;
  BookingRules rules;
};

// The months of the browsed range (the register context's month, or the
// quarter holding it).
NewEntry browsed_new_entry(const Session& s, int form_columns = kColumns);

// Books the new entry `zazidov` stands on: recalled, its fields (what the
// buffer holds, and `fill`) written, its number `LP` (1 + the highest `LP` of the
// months; a number past 99999 is refused after "Przekroczony zakres pola
// !") and its amounts into the period's totals, by its kind. The entry
// stays locked; what did not book is the caller's to take back (mark
// deleted).
Booked book_new_entry(Session& s, xbase::WorkArea& zazidov, xbase::WorkArea& ryczal_s,
                      const NewEntry& entry);

// The highest `LP` of the entries of months `first` to `last` of `year` of
// the session's enterprise and plant (0 when there is none); the table's
// error when they cannot be searched. Moves the record pointer.
core::Result<int> highest_lp(const Session& s, xbase::WorkArea& zazidov, int year, int first,
                             int last);

}  // namespace reg
