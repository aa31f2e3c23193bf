/*
 * Lays out the summary report as text lines: a heading block, the enterprise table, then one table
 * per co-owner, all drawn by one Table built from the ReportInput. Table takes its frame pieces
 * from frame(graf) and its rate columns from column_set, and builds every line from those pieces
 * so the verticals line up, each line being w_ + 60 characters. head writes a table's header, and
 * body writes its amount rows and tax rows down to the closing edge.
 */
#include "periods/summary_layout.h"

#include "core/text.h"
#include "xtarnvik/numbers.h"

namespace periods {

namespace {

using core::Decimal;

// Eleven frame pieces: corners, the horizontal, verticals and junctions. frame() fills them in the
// same order from either the graphic set or plain characters.
struct Frame {
  std::string rlg, rpg, rld, rpd, poz1, pocz0, lg, ld, l1, pocz1, kon1;
};

Frame frame(bool graf) {
  if (graf)
    return {"\xDA", "\xBF", "\xC0", "\xD9", "\xC4", "\xB3", "\xC2", "\xC1", "\xC5", "\xC3", "\xB4"};
  return {"/", "\\", "\\", "/", "-", "|", "-", "-", "+", "|", "|"};
}

// Repeats c n times; n of 0 or less gives an empty string.
std::string rep(const std::string& c, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += c;
  return out;
}

// Rounded to two places first, then set in a 12-wide field, the width of every amount cell.
std::string amount(const Decimal& v) { return v.round(2).to_field(12, 2); }

class Table {
 public:
  // ctx_ and in_ are references, so the Table must not outlive them. n_ is the number of printed
  // rate columns and w_ the rate block's width, e.g. 9 columns give 13 * 9 - 1 = 116.
  Table(const xmerlo::SystemContext& ctx, const ReportInput& in)
      : ctx_(ctx), in_(in), f_(frame(in.graf)), cs_(column_set(in.columns)),
        n_(static_cast<int>(cs_.print.size())), w_(cs_.width()) {}

  // Five lines: the top edge, the titles, the rate block split into 12-wide cells, the rates in
  // percent, and a separator. The total cell has no rate; the last cell shows column 0's rate.
  void head(std::vector<std::string>& out) const {
    out.push_back(f_.rlg + rep(f_.poz1, 31) + f_.lg + rep(f_.poz1, w_) + f_.lg + rep(f_.poz1, 12) +
                  f_.lg + rep(f_.poz1, 12) + f_.rpg);
    out.push_back(f_.pocz0 + std::string(31, ' ') + f_.pocz0 +
                  core::padc("Kwota przychodu opodatkowana wg stawki", w_) + f_.pocz0 +
                  core::padc(xmerlo::_P(ctx_, "Ogo`l`em"), 12) + f_.pocz0 +
                  core::padc("Kwota przy-", 12) + f_.pocz0);
    std::string groups;
    // n cells of 12 joined by n - 1 junctions make exactly w_, the block's width on the line
    // above.
    for (int i = 0; i < n_; ++i) groups += (i ? f_.lg : "") + rep(f_.poz1, 12);
    out.push_back(f_.pocz0 + core::padc("Pozycja", 31) + f_.pocz1 + groups + f_.kon1 +
                  core::padc("przychody", 12) + f_.pocz0 + core::padc("chodu", 12) + f_.pocz0);
    std::string rates = f_.pocz0 + std::string(31, ' ') + f_.pocz0;
    for (int k : cs_.print) rates += core::padc(rate(k), 12) + f_.pocz0;
    rates += std::string(12, ' ') + f_.pocz0 + core::padc(rate(0), 12) + f_.pocz0;
    out.push_back(rates);
    out.push_back(rozdz());
  }

  std::string rozdz() const {
    // Crosses after the label and after each of the n_ + 1 cells (rate columns plus total), then
    // the column-0 cell closed by kon1: 33 + 13(n_ + 1) + 13 = 13n_ + 59 = w_ + 60.
    return f_.pocz1 + rep(f_.poz1, 31) + f_.l1 + rep(rep(f_.poz1, 12) + f_.l1, n_ + 1) +
           rep(f_.poz1, 12) + f_.kon1;
  }
  std::string block_end() const {
    // The junctions above the rate block are ld because the tax rows below have no rate cells or
    // label vertical; only the edges of the total and column-0 cells stay crosses.
    return f_.pocz1 + rep(f_.poz1, 31) + f_.ld + rep(rep(f_.poz1, 12) + f_.ld, n_ - 1) +
           rep(f_.poz1, 12) + f_.l1 + rep(f_.poz1, 12) + f_.l1 + rep(f_.poz1, 12) + f_.kon1;
  }
  std::string r1() const {
    // The label and rate block merge into one span of w_ + 32, the width of the tax rows' label
    // and blanks, with crosses only at the total and column-0 edges.
    return f_.pocz1 + rep(f_.poz1, w_ + 32) + f_.l1 + rep(f_.poz1, 12) + f_.l1 + rep(f_.poz1, 12) +
           f_.kon1;
  }
  std::string bottom() const {
    return f_.rld + rep(f_.poz1, w_ + 32) + f_.ld + rep(f_.poz1, 12) + f_.ld + rep(f_.poz1, 12) +
           f_.rpd;
  }
  std::string amount_row(std::string_view label, const ColumnAmounts& v) const {
    std::string line = f_.pocz0 + core::padr(xmerlo::_P(ctx_, label), 31) + f_.pocz0;
    // The total sums columns 0 to sum_columns - 1, so in the seven-column set it takes column 0
    // and column 6, both also printed; column 0 is printed again in the last cell.
    for (int k : cs_.print) line += amount(v[size_t(k)]) + f_.pocz0;
    Decimal total;
    for (int k = 0; k < cs_.sum_columns; ++k) total += v[size_t(k)];
    return line + amount(total) + f_.pocz0 + amount(v[0]) + f_.pocz0;
  }
  std::string tax_row(std::string_view label, const Decimal& v) const {
    // The tax stands in the total cell. The w_ + 1 blanks cover the rate block and the vertical
    // after the label, which this row leaves out, so its verticals fall where the amount rows put
    // them.
    return f_.pocz0 + core::padr(xmerlo::_P(ctx_, label), 31) + std::string(size_t(w_ + 1), ' ') +
           f_.pocz0 + amount(v) + f_.pocz0 + std::string(12, ' ') + f_.pocz0;
  }

  // Lines 1 to 14 of a table.
  void body(std::vector<std::string>& out, const char* const labels[7], const ColumnAmounts& r1v,
            const ColumnAmounts& r2v, const ColumnAmounts& r3v, const Decimal t[4]) const {
    // labels[0..2] head the amount rows and labels[3..6] the tax rows, in the order of t.
    out.push_back(amount_row(labels[0], r1v));
    out.push_back(rozdz());
    out.push_back(amount_row(labels[1], r2v));
    out.push_back(rozdz());
    out.push_back(amount_row(labels[2], r3v));
    out.push_back(block_end());
    for (int i = 0; i < 4; ++i) {
      if (i) out.push_back(r1());
      out.push_back(tax_row(labels[3 + i], t[i]));
    }
    out.push_back(bottom());
  }

 private:
  // Rate k in percent, formatted with the picture "99.9 %".
  std::string rate(int k) const { return xtarnvik::E_TRANSFOR(in_.rates[size_t(k)], "99.9 %"); }

  const xmerlo::SystemContext& ctx_;
  const ReportInput& in_;
  Frame f_;
  ColumnSet cs_;
  int n_;
  int w_;
};

}  // namespace

ColumnSet column_set(int columns) {
  // The checks go downwards, so 9 gives the eight-column set and anything below 8 the seven-column
  // set, which prints 5 to 1 then 6 and sums 0 to 6.
  if (columns >= 10) return ColumnSet{{9, 8, 7, 6, 5, 4, 3, 2, 1}, 10};
  if (columns >= 8) return ColumnSet{{7, 6, 5, 4, 3, 2, 1}, 8};
  return ColumnSet{{5, 4, 3, 2, 1, 6}, 7};
}

std::vector<std::string> report_lines(const xmerlo::SystemContext& ctx, const ReportInput& in) {
  std::vector<std::string> out;
  // Eight heading lines (two names, blank, title and month centred on 127, blank, date, blank)
  // come before the tables.
  out.push_back("Przeds: " + in.nazwa_p);
  out.push_back(xmerlo::_P(ctx, "Zakl`ad: ") + in.nazwa_z);
  out.push_back("");
  out.push_back(core::padc(
      xmerlo::_P(ctx, "PODSUMOWANIE EWIDENCJI PRZYCHODO`W DLA CELO`W PODATKU DOCHODOWEGO"), 127));
  out.push_back(core::padc(xmerlo::_P(ctx, "za miesia`c " + std::string(core::alltrim(in.month_name)) +
                                               " " + core::str(in.year, 4)),
                           127));
  out.push_back("");
  out.push_back(xmerlo::_P(ctx, "Data sporza`dzenia: ") + in.today.dmy());
  out.push_back("");

  const Table table(ctx, in);
  static const char* const kEnterprise[7] = {
      "PRZYCHO`D", "ODLICZENIA OD DOCHODU - INNE", "ODLICZENIA OD DOCHODU - ZUS", "PODATEK",
      "ODLICZENIA OD PODATKU - INNE", "ODLICZENIA OD PODATKU - ZUS", "PODATEK PO ODLICZENIACH"};
  static const char* const kOwner[7] = {
      "PRZYCHO`D", "ODLICZENIA OD PRZYCHODU - INNE", "ODLICZENIA OD PRZYCHODU - ZUS", "PODATEK",
      "ODLICZENIA OD PODATKU - INNE", "ODLICZENIA OD PODATKU - ZUS", "PODATEK PO ODLICZENIACH"};

  const MonthTotals& t = in.totals;
  // The enterprise's social-insurance row sums every owner slot column by column; its tax row sums
  // pod_odl_z the same way.
  ColumnAmounts zus{};
  for (const ColumnAmounts& slot : t.odlzus)
    for (size_t k = 0; k < zus.size(); ++k) zus[k] += slot[k];
  table.head(out);
  // podatek and pod_po_o appear as the register recorded them, not as owner_taxes would compute
  // them.
  const Decimal enterprise_tax[4] = {t.podatek, t.pod_odl, SUM_KOL(t.pod_odl_z), t.pod_po_o};
  table.body(out, kEnterprise, t.przych, t.odlicz, zus, enterprise_tax);
  out.push_back("");

  for (size_t i = 0; i < in.owners.size(); ++i) {
    const OwnerTax& o = in.owners[i];
    out.push_back("");
    // owners and owner_names come from one DAJ_UDZIALY call, so their indexes match; an owner with
    // no name gets an empty one.
    out.push_back("Podatnik: " + (i < in.owner_names.size() ? in.owner_names[i] : std::string()));
    out.push_back("");
    table.head(out);
    const Decimal owner_tax[4] = {o.podatek, o.pod_inne, o.pod_zus, o.po_odliczeniach};
    table.body(out, kOwner, o.przychod, o.inne, o.zus, owner_tax);
  }
  return out;
}

}  // namespace periods
