/*
 * Gathers the month's register entries into MonthTotals and turns them into each co-owner's tax.
 * add_entry is called once per entry with the slot owner_slot gives. owner_taxes then works from
 * the finished totals: first each co-owner's figures on their own, then, when whole finds the
 * shares add up to exactly one, the last co-owner's rounded taxes are replaced by what the
 * enterprise's rounded taxes leave after the others'.
 */
#include "periods/summary_tax.h"

#include <algorithm>
#include <numeric>

namespace periods {

namespace {

using core::Decimal;

// amount * n / d: the product first, then the division.
Decimal share_of(const Decimal& amount, const Share& s) {
  // A zero denominator gives 0, and a failed division also falls back to 0 through value_or.
  if (s.d == 0) return Decimal();
  return (amount * Decimal::from_int(s.n)).divide(Decimal::from_int(s.d), kWorkScale).value_or(Decimal());
}

__int128 gcd128(__int128 a, __int128 b) {
  // The sign of a is dropped; whole always passes a positive b, so the result is at least 1.
  if (a < 0) a = -a;
  while (b != 0) {
    const __int128 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// True when the shares add up to exactly one (a share with a denominator
// of 0 or below never does).
bool whole(const std::vector<Share>& shares) {
  // Adds the shares as num/den, reducing by the gcd after each step: 1/2 + 1/3 gives 5/6, then +
  // 1/6 gives 36/36, reduced to 1/1, which is whole. Reduced parts beyond 2^100 count as not
  // whole, so the 128-bit products cannot overflow.
  if (shares.empty()) return false;
  __int128 num = 0, den = 1;
  constexpr __int128 kLimit = __int128(1) << 100;
  for (const Share& s : shares) {
    if (s.d <= 0) return false;
    num = num * s.d + __int128(s.n) * den;
    den *= s.d;
    const __int128 g = gcd128(num, den);
    if (g > 1) {
      num /= g;
      den /= g;
    }
    if (den > kLimit || num > kLimit || num < -kLimit) return false;
  }
  return num == den;
}

// The rounded figures of one taxpayer: the columns' taxes and the tax
// after the other deductions from tax, before its own social insurance.
struct Rounded {
  ColumnAmounts column_tax{};
  Decimal after_other;  // round(sum of column taxes - other deductions from tax)
};

Decimal column_tax(const Decimal& base, const Decimal& rate) {
  // base * rate / 100, then rounded to two: 333.33 at 3 gives 9.9999, rounded to 10.00.
  return (base * rate).divide(Decimal::from_int(100), kWorkScale).value_or(Decimal()).round(2);
}

}  // namespace

MonthTotals::MonthTotals(size_t owners, int columns)
    : columns(std::clamp(columns, 0, reg::kColumns)),
      odlzus(std::max<size_t>(owners, 1)),
      pod_odl_z(std::max<size_t>(owners, 1)) {}

void add_entry(MonthTotals& t, reg::EntryKind kind, bool zus_wlas, int slot,
               const reg::EntryAmounts& a) {
  // A slot outside the lists, such as -1, drops only the own-insurance amounts; the other kinds
  // count as usual.
  const bool own_slot = slot >= 0 && static_cast<size_t>(slot) < t.odlzus.size();
  switch (kind) {
    case reg::EntryKind::kRevenue:
      for (int k = 0; k < t.columns; ++k) t.przych[size_t(k)] += a[size_t(k)];
      break;
    case reg::EntryKind::kDeductionFromRevenue:
      if (!zus_wlas) {
        for (int k = 0; k < t.columns; ++k) t.odlicz[size_t(k)] += a[size_t(k)];
      } else if (own_slot) {
        for (int k = 0; k < t.columns; ++k) t.odlzus[size_t(slot)][size_t(k)] += a[size_t(k)];
      }
      break;
    case reg::EntryKind::kTaxDue: {
      Decimal sum;
      for (int k = 0; k < t.columns; ++k) sum += a[size_t(k)];
      t.podatek = sum;  // the last one read counts
      break;
    }
    // Tax rows carry their amount in column 1 alone; their other columns are ignored.
    case reg::EntryKind::kTaxAfterDeductions: t.pod_po_o += a[1]; break;
    case reg::EntryKind::kDeductionFromTax:
      if (!zus_wlas) t.pod_odl += a[1];
      else if (own_slot) t.pod_odl_z[size_t(slot)] += a[1];
      break;
    default: break;
  }
}

int owner_slot(const std::vector<std::string>& tab_id, const std::string& wlasciciel) {
  // With no co-owners every entry goes to slot 0, the single slot MonthTotals then keeps.
  if (tab_id.empty()) return 0;
  for (size_t i = 0; i < tab_id.size(); ++i)
    if (tab_id[i] == wlasciciel) return static_cast<int>(i);
  return -1;
}

Decimal SUM_KOL(const std::vector<Decimal>& values) {
  Decimal sum;
  for (const Decimal& v : values) sum += v;
  return sum;
}

std::vector<OwnerTax> owner_taxes(const MonthTotals& t, const std::vector<Share>& shares,
                                  const std::array<Decimal, 10>& rates, int columns) {
  columns = std::clamp(columns, 0, reg::kColumns);
  std::vector<OwnerTax> out(shares.size());
  std::vector<Rounded> rounded(shares.size());
  // Each co-owner on their own: revenue and other deductions are scaled by the share, and each
  // column's tax is rounded.
  for (size_t i = 0; i < shares.size(); ++i) {
    OwnerTax& o = out[i];
    for (int k = 0; k < columns; ++k) {
      o.przychod[size_t(k)] = share_of(t.przych[size_t(k)], shares[i]);
      o.inne[size_t(k)] = share_of(t.odlicz[size_t(k)], shares[i]);
      // Social insurance is not scaled: the whole slot belongs to its co-owner.
      o.zus[size_t(k)] = i < t.odlzus.size() ? t.odlzus[i][size_t(k)] : Decimal();
      const Decimal base = o.przychod[size_t(k)] - o.inne[size_t(k)] - o.zus[size_t(k)];
      rounded[i].column_tax[size_t(k)] = column_tax(base, rates[size_t(k)]);
    }
    o.pod_inne = share_of(t.pod_odl, shares[i]);
    o.pod_zus = i < t.pod_odl_z.size() ? t.pod_odl_z[i] : Decimal();
  }
  auto after_other = [&](size_t i) {
    Decimal taxes;
    for (int k = 0; k < columns; ++k) taxes += rounded[i].column_tax[size_t(k)];
    // The second rounding point, after the other deductions from tax.
    return (taxes - out[i].pod_inne).round(2);
  };
  for (size_t i = 0; i < shares.size(); ++i) rounded[i].after_other = after_other(i);

  // The whole enterprise shared out: the last co-owner takes what the
  // others' rounded figures leave of the enterprise's.
  if (whole(shares)) {
    const size_t last = shares.size() - 1;
    // The enterprise's taxes are computed like one owner with share 1, insurance summed over all
    // slots. The last co-owner gets the enterprise's minus the others': three shares of 1/3 of a
    // 10.00 tax give 3.33, 3.33 and 10.00 - 6.66 = 3.34.
    Rounded enterprise;
    for (int k = 0; k < columns; ++k) {
      Decimal zus;
      for (const ColumnAmounts& slot : t.odlzus) zus += slot[size_t(k)];
      enterprise.column_tax[size_t(k)] =
          column_tax(t.przych[size_t(k)] - t.odlicz[size_t(k)] - zus, rates[size_t(k)]);
    }
    Decimal taxes;
    for (int k = 0; k < columns; ++k) taxes += enterprise.column_tax[size_t(k)];
    enterprise.after_other = (taxes - t.pod_odl).round(2);
    for (int k = 0; k < columns; ++k) {
      Decimal others;
      for (size_t i = 0; i < last; ++i) others += rounded[i].column_tax[size_t(k)];
      rounded[last].column_tax[size_t(k)] = enterprise.column_tax[size_t(k)] - others;
    }
    Decimal others;
    for (size_t i = 0; i < last; ++i) others += rounded[i].after_other;
    rounded[last].after_other = enterprise.after_other - others;
  }

  for (size_t i = 0; i < shares.size(); ++i) {
    OwnerTax& o = out[i];
    o.podatek = Decimal();
    for (int k = 0; k < columns; ++k) o.podatek += rounded[i].column_tax[size_t(k)];
    // pod_zus is subtracted only here, after the remainder step, so the last co-owner's remainder
    // holds no other co-owner's social insurance.
    o.po_odliczeniach = rounded[i].after_other - o.pod_zus;
  }
  return out;
}

}  // namespace periods
