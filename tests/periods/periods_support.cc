/*
 * Lets the period tests work on plants other than the session's current one, and read period
 * records back. The write helpers briefly swap the session's plant code and call the office's own
 * entry and period methods. The read helpers seek the RYCZAL_S table by enterprise, plant, year
 * and month. The file also builds expected totals from sparse column lists and makes dates in day,
 * month, year order.
 */
#include "periods_support.h"

#include <gtest/gtest.h>

#include "register/records.h"
#include "xveldra/tables.h"

namespace periods::testing {

namespace {

// Runs `f` with the session's plant switched to `zaklad`.
template <typename F>
auto as_plant(Office& o, const std::string& zaklad, F f) {
  // The old plant code is put back after f, so later calls in the same test act on the current
  // plant again.
  const std::string saved = o.s().suite.p_zkld;
  o.s().suite.p_zkld = zaklad;
  auto result = f();
  o.s().suite.p_zkld = saved;
  return result;
}

}  // namespace

void add_plant(Office& o, const std::string& code) {
  auto& a = o.area("ZAKLAD");
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.set_char("PRZEDS", o.s().suite.p_przds));
  ASSERT_TRUE(a.set_char("ZAKLAD", code));
  ASSERT_TRUE(a.set_char("NAZWA", "Zaklad " + code));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(a.unlock_all());
}

void add_entry_of(Office& o, const std::string& zaklad, const core::Date& data_przch,
                  const std::string& kind, const Columns& przych) {
  as_plant(o, zaklad, [&] {
    o.add_entry(data_przch, 1, kind, przych);
    return 0;
  });
}

void add_period_of(Office& o, const std::string& zaklad, int year, int month,
                   const Columns& revenue, int status) {
  as_plant(o, zaklad, [&] {
    o.add_period(year, month, revenue, {}, status);
    return 0;
  });
}

bool has_period(Office& o, const std::string& zaklad, int year, int month) {
  auto& a = o.area("RYCZAL_S");
  // The key takes the session's enterprise; a failed seek and a record not found both answer
  // false.
  auto found = a.seek(xbase::Value(xveldra::period_key(o.s().suite.p_przds, zaklad, year, month)));
  return found && *found;
}

reg::PeriodTotals period_of(Office& o, const std::string& zaklad, int year, int month) {
  return as_plant(o, zaklad, [&] { return o.period(year, month); });
}

int status_of(Office& o, const std::string& zaklad, int year, int month) {
  // period_status reads the record that has_period's seek left the area standing on, so the seek
  // must come first; -1 means no record.
  if (!has_period(o, zaklad, year, month)) return -1;
  return reg::period_status(o.area("RYCZAL_S"));
}

reg::PeriodTotals totals(const Columns& przych, const Columns& odlicz, const char* odl_podat) {
  reg::PeriodTotals t;
  // Only the named columns are set; for example {{2, "123.45"}} fills przych[2] alone.
  for (const auto& [k, v] : przych) t.przych[size_t(k)] = dec(v);
  for (const auto& [k, v] : odlicz) t.odlicz[size_t(k)] = dec(v);
  t.odl_podat = dec(odl_podat);
  return t;
}

core::Date day(int d, int m, int y) { return core::Date::from_ymd(y, m, d); }

}  // namespace periods::testing
