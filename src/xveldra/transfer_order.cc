/*
 * Prints a transfer order for a tax payment. transfer_order_lines takes the payer from the
 * context's current PODATNIK record and the payee from its current SKARBOWY record. It writes the
 * amount in figures and in Polish words, adds the payment period, and PRZEL_DEKLAR sends those
 * lines to a device once or twice. INI_ORGPRZEL must run first: it sets a flag in the context's
 * TransferOrderState, REL_ORGPRZEL clears it, and while it is clear PRZEL_DEKLAR only shows a
 * message.
 */
#include "xveldra/transfer_order.h"

#include <array>
#include <cstdint>

#include "core/text.h"
#include "xtarnvik/device.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/report_names.h"
#include "xveldra/settlement.h"

namespace xveldra {

namespace {

// Word tables indexed by digit. Index 0 of units, tens and hundreds is empty, so append skips a
// zero digit; tens index 1 is empty because 10 to 19 come from kTeens.
constexpr std::array<const char*, 10> kUnits = {
    "", "jeden", "dwa", "trzy", "cztery", "pie`c`", "szes`c`", "siedem", "osiem", "dziewie`c`"};
constexpr std::array<const char*, 10> kTeens = {
    "dziesie`c`",     "jedenas`cie",    "dwanas`cie",      "trzynas`cie",   "czternas`cie",
    "pie`tnas`cie",   "szesnas`cie",    "siedemnas`cie",   "osiemnas`cie",  "dziewie`tnas`cie"};
constexpr std::array<const char*, 10> kTens = {
    "", "", "dwadzies`cia", "trzydzies`ci", "czterdzies`ci", "pie`c`dziesia`t",
    "szes`c`dziesia`t", "siedemdziesia`t", "osiemdziesia`t", "dziewie`c`dziesia`t"};
constexpr std::array<const char*, 10> kHundreds = {
    "", "sto", "dwies`cie", "trzysta", "czterysta", "pie`c`set",
    "szes`c`set", "siedemset", "osiemset", "dziewie`c`set"};

// Names of the thousands groups: one, two to four (not 12 to 14), others.
struct GroupName {
  const char* one;
  const char* few;
  const char* many;
};
// Indexed by thousands group: 0 is units (no name), 1 thousands, 2 millions, 3 billions.
constexpr std::array<GroupName, 4> kGroups = {{{"", "", ""},
                                               {"tysia`c", "tysia`ce", "tysie`cy"},
                                               {"milion", "miliony", "miliono`w"},
                                               {"miliard", "miliardy", "miliardo`w"}}};

// Joins words with single spaces and drops empty ones, so zero digits leave no double blank.
void append(std::string& out, std::string_view word) {
  if (word.empty()) return;
  if (!out.empty()) out += ' ';
  out += word;
}

// Words of 1..999.
std::string hundreds_in_words(int n) {
  // The indexes stay in range only for n below 1000. For 215, hundreds index 2 is used and rest 15
  // picks kTeens[5]; for 240, rest 40 gives tens index 4 and an empty unit.
  std::string out;
  append(out, kHundreds[size_t(n / 100)]);
  const int rest = n % 100;
  if (rest >= 10 && rest < 20) {
    append(out, kTeens[size_t(rest - 10)]);
  } else {
    append(out, kTens[size_t(rest / 10)]);
    append(out, kUnits[size_t(rest % 10)]);
  }
  return out;
}

// Only exactly 1 takes the singular, so 21 thousand takes the many form. Last digits 2 to 4 take
// few (22, 103, 234), while 12 to 14 fall through to many.
const char* group_name(int group, int n) {
  const GroupName& g = kGroups[size_t(group)];
  if (n == 1) return g.one;
  const int last = n % 10, last_two = n % 100;
  if (last >= 2 && last <= 4 && !(last_two >= 12 && last_two <= 14)) return g.few;
  return g.many;
}

std::string whole_in_words(int64_t n) {
  if (n == 0) return "zero";
  // Beyond the billions (no amount field reaches them) the digits stand.
  if (n >= 1000000000000) return std::to_string(n);
  std::string out;
  int64_t divisor = 1000000000;
  // Walks billions, millions, thousands and units with divisor 10^9 down to 1. For example, 1 002
  // 000 gives group 2 part 1 and group 1 part 2, and group 0 part 0 is skipped.
  for (int group = 3; group >= 0; --group, divisor /= 1000) {
    const int part = static_cast<int>((n / divisor) % 1000);
    if (part == 0) continue;
    // "tysiąc", "milion": one of a group is written without "jeden".
    if (!(part == 1 && group > 0)) append(out, hundreds_in_words(part));
    append(out, group_name(group, part));
  }
  return out;
}

// A null area gives an empty text; values are trimmed of blanks on both sides.
std::string field(const xbase::WorkArea* area, std::string_view name) {
  return area == nullptr ? std::string() : std::string(core::alltrim(area->get_char(name)));
}

// "Polna 7/2, 26-600 Radom" from the address fields the table has.
std::string address(const xbase::WorkArea* area) {
  std::string street = field(area, "ULICA");
  const std::string house = field(area, "NRDOMU"), flat = field(area, "NRLOKALU");
  // A house number joins the street with a blank and a flat number follows after a slash; the
  // postal code leads the town. A missing part takes its separator with it.
  if (!house.empty()) street += (street.empty() ? "" : " ") + house;
  if (!flat.empty()) street += "/" + flat;
  std::string town = field(area, "KOD");
  const std::string place = field(area, "MIEJSCOW");
  if (!place.empty()) town += (town.empty() ? "" : " ") + place;
  if (street.empty()) return town;
  return town.empty() ? street : street + ", " + town;
}

// The flag lives in the context through ctx.part; INI_ORGPRZEL sets it and REL_ORGPRZEL clears it.
struct TransferOrderState {
  bool prepared = false;
};

// The longest label, "Nazwa zleceniodawcy:", is 20 characters, so each value starts after at least
// one blank.
constexpr int kLabelWidth = 21;

}  // namespace

std::string amount_in_words(const core::Decimal& amount) {
  // Example -1234.567: rounded to 1234.57, whole 1234, grosze 57, giving "minus", the words for
  // 1234, then zl` 57/100. The minus is dropped when the rounded amount is zero, so -0.004 reads
  // as zero.
  const core::Decimal a = amount.abs().round(2);
  const int64_t whole = a.to_int64();
  const int64_t grosze = (a - core::Decimal::from_int(whole)).rescale(2).units() % 100;
  std::string out = amount.is_negative() && !a.is_zero() ? "minus " : "";
  out += whole_in_words(whole);
  out += " zl` " + core::strzero(grosze, 2) + "/100";
  return out;
}

std::string payment_period(int year, int month, bool quarterly) {
  // Adding 100 before the second modulo keeps the two year digits non-negative. For 2023 and month
  // 5 this gives 23M05 monthly; quarterly, (5+2)/3 = 2 gives 23K02.
  const std::string yy = core::strzero(((year % 100) + 100) % 100, 2);
  if (quarterly) return yy + "K" + core::strzero((month + 2) / 3, 2);
  return yy + "M" + core::strzero(month, 2);
}

std::vector<std::string> transfer_order_lines(xtarnvik::BaseContext& ctx, const SuiteContext& suite,
                                              const core::Decimal& amount, const core::Date& date,
                                              int month, int year,
                                              std::optional<std::string_view> symbol) {
  // Both records are whatever areas of these names are open in ctx; a null area leaves its fields
  // empty through field().
  const xbase::WorkArea* person = xtarnvik::find_area(ctx, "PODATNIK");
  const xbase::WorkArea* office = xtarnvik::find_area(ctx, "SKARBOWY");
  std::string payer = field(person, "NAZWISKO");
  for (const char* name : {"IMIE1", "IMIE2"}) {
    const std::string part = field(person, name);
    if (!part.empty()) payer += " " + part;
  }
  const std::string nip = field(person, "NIP");
  // The NIP is used when present, with kind N; without one the PESEL is shown with kind P.
  const std::string id_kind = nip.empty() ? "P" : "N";
  const std::string id = nip.empty() ? field(person, "PESEL") : nip;
  // Labels are padded as the device will show them: converted.
  auto labelled = [&](std::string_view label, std::string_view value) {
    return core::padr(core::polish(label, suite.p_pol), kLabelWidth) + std::string(value);
  };
  std::vector<std::string> lines = {
      "POLECENIE PRZELEWU / WPL`ATA GOTO`WKOWA",
      std::string(60, '-'),
      labelled("Nazwa odbiorcy:", field(office, "NAZWA")),
      address(office),
      labelled("Rachunek odbiorcy:", field(office, "KONTO")),
      labelled("Kwota:", std::string(core::alltrim(core::str(amount, 15, 2))) + " zl`"),
      labelled("Sl`ownie:", amount_in_words(amount)),
      labelled("Nazwa zleceniodawcy:", payer),
      address(person),
      labelled("Typ identyfikatora:", id_kind) + "   Identyfikator: " + id,
      labelled("Okres:", payment_period(year, month, CZY_KWARTAL(suite))),
      labelled("Symbol formularza:", symbol ? std::string(*symbol) : std::string("PPE")),
      labelled("Data:", date.dmy()),
      std::string(60, '-'),
  };
  // The address lines under the names, or nothing when there is none.
  for (size_t i : {8u, 3u}) {
    // Index 3 holds the office address and 8 the payer address; erasing at the higher index first
    // keeps index 3 valid. A kept address gets an empty label so it lines up with the values
    // above.
    if (lines[i].empty()) lines.erase(lines.begin() + long(i));
    else lines[i] = labelled("", lines[i]);
  }
  return lines;
}

void INI_ORGPRZEL(xtarnvik::BaseContext& ctx) { ctx.part<TransferOrderState>().prepared = true; }

void REL_ORGPRZEL(xtarnvik::BaseContext& ctx) { ctx.part<TransferOrderState>().prepared = false; }

void PRZEL_DEKLAR(xtarnvik::BaseContext& ctx, const SuiteContext& suite, const core::Decimal& amount,
                  const core::Date& date, int month, int year,
                  std::optional<std::string_view> symbol, bool two_copies, bool choose_device) {
  // Without INI_ORGPRZEL nothing is printed; a message is shown instead.
  if (!ctx.part<TransferOrderState>().prepared) {
    xtarnvik::KOM3(ctx, "Druk polecenia przelewu nie zostal` przygotowany !", 0, 0, 5);
    return;
  }
  xtarnvik::DeviceValues dev;
  // A file of its own per enterprise, plant and period; never replaced.
  dev.rap_file = report_file_name(suite, "przelew", year, report_period(suite, month));
  // Printing values come from the suite, and the printer is the default device unless
  // choose_device lets the user pick one in WYB_URZ.
  dev.settings.p_licz_wie = suite.p_licz_wie;
  dev.settings.dev_b_on = suite.dev_b_on;
  dev.settings.dev_b_off = suite.dev_b_off;
  dev.settings.p_pol = suite.p_pol;
  dev.urzadzenie = xtarnvik::kDevPrinter;
  if (choose_device) xtarnvik::WYB_URZ(ctx, dev);
  // If the device fails to open, the call ends with nothing printed.
  if (!xtarnvik::DEV_OPEN(ctx, dev)) return;
  // The lines are built once and reused for the second copy.
  const std::vector<std::string> lines =
      transfer_order_lines(ctx, suite, amount, date, month, year, symbol);
  for (int copy = 0; copy < (two_copies ? 2 : 1); ++copy) {
    // An eject comes before the second copy so it starts apart from the first.
    if (copy > 0) xtarnvik::DEV_EJECT(dev);
    for (const std::string& line : lines) xtarnvik::DEV_LINIA(dev, line);
  }
  xtarnvik::DEV_CLOSE(ctx, dev);
}

}  // namespace xveldra
