/*
 * Builds a deterministic demo office: fixed tax offices, persons and enterprises whose NIP, REGON,
 * PESEL and account numbers get valid check digits, the owners' monthly contributions, and
 * register entries generated per enterprise, plant and year. make_demo_office drives it. The
 * person months come first, because generate_year reads them for the health deduction. Then each
 * plant's years are generated in order from one shared seeded generator, so the data depend on
 * that loop order. Entries are totalled into period records by total_periods, and the same
 * check-digit routines back the exported validators.
 */
#include "tools/demo_data.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "core/text.h"
#include "exports/rows.h"
#include "exchange/jpk_exchange.h"

namespace office {

namespace {

using core::Date;
using core::Decimal;

// Grosze become a two-decimal amount: 43210 gives 432.10.
Decimal money(int64_t grosze) { return Decimal::from_units(grosze, 2); }

// A small deterministic generator: the demo is the same on every run and
// every machine.
class Random {
 public:
  // With seed 0 the state starts at 1, not 0; an xorshift state of zero would stay zero forever.
  explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // An xorshift step with shifts 13, 7 and 17; the state itself is returned.
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // Both bounds are inclusive and hi must not be below lo: between(4, 7) yields 4 to 7 from next()
  // modulo 4.
  int between(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }

 private:
  uint64_t s_;
};

// Valid only for ASCII digits; no other characters are checked here.
int digit(char c) { return c - '0'; }

bool all_digits(const std::string& s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A weighted sum modulo 11; the result 10 can never match a single check digit, which is why
// make_nip avoids it.
int nip_check(const std::string& nine) {
  static const int w[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += w[i] * digit(nine[i]);
  return sum % 11;
}

// A remainder of 10 becomes check digit 0.
int regon_check(const std::string& eight) {
  static const int w[8] = {8, 9, 2, 3, 4, 5, 6, 7};
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += w[i] * digit(eight[i]);
  return (sum % 11) % 10;
}

// The ten-digit prefix "0122144320" gives the weighted sum 105, so the check digit is (10 - 5) %
// 10 = 5.
int pesel_check(const std::string& ten) {
  static const int w[10] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += w[i] * digit(ten[i]);
  return (10 - sum % 10) % 10;
}

// Reducing after every digit keeps r below 97, so strings of any length never overflow an int.
int mod97(const std::string& digits) {
  int r = 0;
  for (char c : digits) r = (r * 10 + digit(c)) % 97;
  return r;
}

// A NIP with valid check digit from nine leading digits (the last of them
// is moved on until the check digit is not 10).
std::string make_nip(std::string nine) {
  while (nip_check(nine) == 10) nine[8] = char('0' + (digit(nine[8]) + 1) % 10);
  // The loop above moves the ninth digit on (9 wraps to 0) until the check is not 10, so the
  // result is always ten digits.
  return nine + char('0' + nip_check(nine));
}

std::string make_regon(const std::string& eight) { return eight + char('0' + regon_check(eight)); }

// Births from 2000 on add 20 to the month: 14 February 2001 with serial 4320 gives 01221443205.
std::string make_pesel(const Date& birth, int serial) {
  int month = birth.month();
  if (birth.year() >= 2000) month += 20;
  std::string ten = core::strzero(birth.year() % 100, 2) + core::strzero(month, 2) +
                    core::strzero(birth.day(), 2) + core::strzero(serial, 4);
  return ten + char('0' + pesel_check(ten));
}

// NRB: two check digits and 24 digits of bank and account number.
std::string make_nrb(const std::string& bban24) {
  // The check is 98 minus the remainder of the account digits followed by a fixed suffix;
  // valid_nrb reverses this by moving the two check digits behind that suffix and expecting
  // remainder 1.
  const int check = 98 - mod97(bban24 + "252100");
  return core::strzero(check, 2) + bban24;
}

// The post office is always a copy of the city.
Address address(std::string voivodeship, std::string county, std::string commune, std::string street,
                std::string house, std::string flat, std::string city, std::string postcode) {
  Address a{voivodeship, county, commune, street, house, flat, city, postcode, ""};
  a.post_office = a.city;
  return a;
}

// Each office's account is a 24-digit number made of an 8-digit prefix, "2223", the 4-digit office
// code and 8 zeros, preceded by the computed check digits.
std::vector<TaxOffice> demo_tax_offices() {
  struct Row {
    const char *code, *name, *street, *house, *city, *postcode;
  } rows[] = {
      {"1435", "Pierwszy Urząd Skarbowy Warszawa-Śródmieście", "ul. Lindleya", "14", "Warszawa",
       "02-013"},
      {"1208", "Urząd Skarbowy Kraków-Krowodrza", "ul. Lubelska", "27", "Kraków", "30-003"},
      {"3025", "Urząd Skarbowy Poznań-Winogrady", "ul. Szamotulska", "21", "Poznań", "60-566"},
      {"2205", "Pierwszy Urząd Skarbowy w Gdańsku", "ul. Rzeźnicka", "54/56", "Gdańsk", "80-822"},
      {"2221", "Urząd Skarbowy w Pruszczu Gdańskim", "ul. Wojska Polskiego", "15",
       "Pruszcz Gdański", "83-000"},
      {"0224", "Urząd Skarbowy Wrocław-Fabryczna", "ul. Legnicka", "63", "Wrocław", "54-203"},
      {"1008", "Pierwszy Urząd Skarbowy Łódź-Bałuty", "ul. Świętej Teresy", "105", "Łódź",
       "91-222"},
  };
  std::vector<TaxOffice> out;
  for (const auto& r : rows) {
    // Only street, house, city and postcode are filled in; the account is set on the next line.
    TaxOffice t{r.code, r.name, address("", "", "", r.street, r.house, "", r.city, r.postcode), ""};
    t.account = make_nrb(std::string("10100071") + "2223" + r.code + "00000000");
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<Person> demo_persons() {
  struct Row {
    const char *id, *surname, *first, *second;
    int y, m, d, serial;
    const char *nip9, *office;
    Address addr;
  };
  // Person 000008 has an empty NIP and no tax office.
  const Row rows[] = {
      {"000001", "Kowalski", "Jan", "Marek", 1968, 4, 12, 1357, "525123456", "1435",
       address("mazowieckie", "Warszawa", "Warszawa", "ul. Hoża", "41", "7", "Warszawa", "00-681")},
      {"000002", "Nowak", "Anna", "", 1985, 9, 3, 2468, "676234567", "1208",
       address("małopolskie", "Kraków", "Kraków", "ul. Józefa Dietla", "19", "3", "Kraków",
               "31-070")},
      {"000003", "Wiśniewski", "Piotr", "Paweł", 1972, 1, 30, 513, "778345678", "3025",
       address("wielkopolskie", "Poznań", "Poznań", "os. Kosmonautów", "8", "40", "Poznań",
               "61-631")},
      {"000004", "Wójcik", "Katarzyna", "Maria", 1979, 11, 17, 3482, "779456789", "3025",
       address("wielkopolskie", "Poznań", "Poznań", "ul. Winogrady", "110", "", "Poznań",
               "61-626")},
      {"000005", "Kamiński", "Tomasz", "", 1990, 6, 5, 1233, "972567890", "3025",
       address("wielkopolskie", "poznański", "Suchy Las", "ul. Obornicka", "121", "", "Suchy Las",
               "62-002")},
      {"000006", "Lewandowska", "Małgorzata", "Ewa", 1966, 3, 21, 4562, "583678901", "2205",
       address("pomorskie", "Gdańsk", "Gdańsk", "ul. Grunwaldzka", "240", "12", "Gdańsk",
               "80-266")},
      {"000007", "Zieliński", "Krzysztof", "Jan", 1970, 8, 9, 1591, "593789012", "2221",
       address("pomorskie", "gdański", "Pruszcz Gdański", "ul. Raciborskiego", "6", "",
               "Pruszcz Gdański", "83-000")},
      {"000008", "Szymańska", "Ewa", "", 2001, 2, 14, 4320, "", "",
       address("łódzkie", "Łódź", "Łódź", "ul. Piotrkowska", "150", "2", "Łódź", "90-063")},
  };
  std::vector<Person> out;
  for (const auto& r : rows) {
    Person p;
    p.id = r.id;
    p.surname = r.surname;
    p.first_name = r.first;
    p.second_name = r.second;
    p.birth = Date::from_ymd(r.y, r.m, r.d);
    p.pesel = make_pesel(p.birth, r.serial);
    // An empty nine-digit stem leaves the NIP empty instead of giving it a check digit.
    p.nip = std::string(r.nip9).empty() ? "" : make_nip(r.nip9);
    p.tax_office = r.office;
    p.address = r.addr;
    out.push_back(std::move(p));
  }
  return out;
}

// An enterprise with its identifiers made valid from their leading digits.
Enterprise enterprise(std::string code, std::string name, std::string short_name,
                      const std::string& nip9, const std::string& regon8, Address addr,
                      std::string tax_office, bool quarterly, std::string column_order) {
  Enterprise e;
  e.code = std::move(code);
  e.name = std::move(name);
  e.short_name = std::move(short_name);
  e.nip = make_nip(nip9);
  e.regon = make_regon(regon8);
  e.address = std::move(addr);
  e.tax_office = std::move(tax_office);
  e.quarterly = quarterly;
  e.column_order = std::move(column_order);
  return e;
}

std::vector<Enterprise> demo_enterprises() {
  std::vector<Enterprise> out;
  {  // Monthly, one owner, entries since 2002.
    Enterprise e = enterprise(
        "PIEKARNIA", "Piekarnia Złoty Kłos Jan Kowalski", "ZŁOTY KŁOS", "525123456", "14123456",
        address("mazowieckie", "Warszawa", "Warszawa", "ul. Marszałkowska", "84", "12",
                "Warszawa", "00-514"),
        "1435", false, "321");
    e.plants = {{"1", "Piekarnia - Marszałkowska", e.address, 6}};
    // Owner fields are person, numerator, denominator and chosen: here a share of 1/1, named on
    // transfer orders.
    e.owners = {{"000001", 1, 1, 1}};
    // The years are sparse; 2002 and 2012 get only three months each from last_month_of.
    e.years = {2002, 2012, 2019, 2021, 2025, 2026};
    out.push_back(std::move(e));
  }
  {  // Quarterly; the code has a blank inside and blanks at its end.
    Enterprise e = enterprise(
        "BIURO T", "Biuro Tłumaczeń i Usług Informatycznych LINGUA-IT Anna Nowak", "LINGUA-IT",
        "676234567", "36234567",
        address("małopolskie", "Kraków", "Kraków", "ul. Karmelicka", "35", "4", "Kraków",
                "31-128"),
        "1208", true, "853");
    e.plants = {{"1", "Biuro - Karmelicka", e.address, 0}};
    e.owners = {{"000002", 1, 1, 0}};
    e.years = {2025, 2026};
    out.push_back(std::move(e));
  }
  {  // Three co-owners: half, a quarter and a quarter; the second pays the tax.
    Enterprise e = enterprise(
        "SKLEP AB",
        "Sklep Spożywczy \"Pod Lipami\" s.c. P. Wiśniewski, K. Wójcik, T. Kamiński",
        "POD LIPAMI", "778901234", "30345678",
        address("wielkopolskie", "Poznań", "Poznań", "ul. Szelągowska", "12", "", "Poznań",
                "61-626"),
        "3025", false, "3210");
    e.plants = {{"1", "Sklep - Szelągowska", e.address, 3}};
    // Shares 2/4, 1/4 and 1/4 add up to the whole; only the second owner is chosen.
    e.owners = {{"000003", 2, 4, 0}, {"000004", 1, 4, 1}, {"000005", 1, 4, 0}};
    e.years = {2025, 2026};
    out.push_back(std::move(e));
  }
  {  // Two plants, every rate column of the ten-column regime.
    Enterprise e = enterprise(
        "WARSZTAT", "Warsztat Samochodowy AUTO-SERWIS s.c. M. Lewandowska, K. Zieliński",
        "AUTO-SERWIS", "583012345", "19345678",
        address("pomorskie", "Gdańsk", "Gdańsk", "ul. Grunwaldzka", "100", "", "Gdańsk",
                "80-244"),
        "2205", false, "9876543210");
    // The last plant field is the number of employees.
    e.plants = {{"1", "Warsztat - Gdańsk", e.address, 4},
                {"2", "Stacja kontroli - Pruszcz Gdański",
                 address("pomorskie", "gdański", "Pruszcz Gdański", "ul. Obrońców Pokoju", "5",
                         "", "Pruszcz Gdański", "83-000"),
                 2}};
    e.owners = {{"000006", 1, 2, 1}, {"000007", 1, 2, 0}};
    e.years = {2025, 2026};
    out.push_back(std::move(e));
  }
  return out;
}

// Contributions of an owner in a year, in grosze: social insurance and
// health insurance of a month.
int64_t social_of(int year) {
  // Any year not listed, such as 2026, takes the default amount.
  switch (year) {
    case 2002: return 43210;
    case 2012: return 84619;
    case 2019: return 109648;
    case 2021: return 121128;
    case 2025: return 164647;
    default: return 178838;
  }
}
int64_t health_of(int year) {
  switch (year) {
    case 2002: return 15000;
    case 2012: return 26110;
    case 2019: return 34232;
    case 2021: return 38181;
    case 2025: return 76943;
    default: return 83058;
  }
}
// The part of the health contribution deducted from the tax (before 2022).
int64_t health_from_tax_of(int year) { return health_of(year) * 775 / 900; }

// Months with entries: three in the oldest years, then whole years; the
// working year up to the working date.
int last_month_of(int year) { return (year == 2002 || year == 2012) ? 3 : 12; }

// The rate columns an enterprise books revenue in, in a year: only those
// whose rate the year's Kervil file has a field for, so that every month
// exports (the one month that shows the refusal adds its own).
std::vector<int> revenue_columns(const Enterprise& e, int year, const xveldra::YearRates& rate) {
  std::vector<int> wanted;
  // From 2022 the digits of column_order are taken in order: "321" gives columns 3, 2 and 1.
  if (year >= 2022) {
    for (char c : e.column_order) wanted.push_back(c - '0');
  } else if (year == 2021) {
    wanted = {4, 3, 2};  // 8.5, 5.5 and 3 percent that year
  } else {
    wanted = {3, 2, 1};
  }
  // These are the rates that the JPK layout of the year has fields for; columns whose rate is not
  // among them are dropped, and the order of the rest is kept.
  const auto& carried = exchange::jpk_field_rates(exports::layout_of(Date::from_ymd(year, 1, 1)));
  std::vector<int> cols;
  for (int k : wanted) {
    if (std::count(carried.begin(), carried.end(), rate[size_t(k)]) > 0) cols.push_back(k);
  }
  return cols;
}

// Compares the std::string fields with the constant's C strings by content.
bool is_refused_month(const Enterprise& e, const Plant& plant, int year, int month) {
  return e.code == kRefusedMonth.enterprise && plant.code == kRefusedMonth.plant &&
         year == kRefusedMonth.year && month == kRefusedMonth.month;
}

bool period_closed(int year, int month, bool quarterly, const Date& working) {
  // settle is the last month of the quarter: month 5 gives (4 / 3 + 1) * 3 = 6.
  const int settle = quarterly ? ((month - 1) / 3 + 1) * 3 : month;
  if (year < working.year()) return true;
  if (year > working.year()) return false;
  // With the working date in December 2026, monthly periods up to October are closed, and so is
  // the quarter ending in September (9 + 3 <= 12), but not the one ending in December.
  return quarterly ? settle + 3 <= working.month() : settle + 2 <= working.month();
}

// Spreads `amount` over columns 1 to 9 in proportion to `revenue`, each
// share with two decimals; what rounding leaves goes to the column with the
// most revenue, so that no column without revenue gets a cent (column 1
// takes all of it when there is no revenue).
Amounts spread(const Decimal& amount, const Amounts& revenue) {
  Amounts out{};
  Decimal total;
  // Only columns 1 to 9 are summed and shared; column 0 gets no share even if it has revenue, and
  // ties keep the lowest column.
  int largest = 1;
  for (int k = 1; k <= 9; ++k) {
    total += revenue[k];
    if (revenue[k] > revenue[largest]) largest = k;
  }
  if (total.sign() <= 0) {
    out[1] = amount;
    return out;
  }
  Decimal given;
  for (int k = 1; k <= 9; ++k) {
    // Spreading 100.00 over equal revenue in columns 1 to 3 gives 33.33 each, and the 0.01 left
    // over goes to column 1.
    out[k] = (amount * revenue[k]).divide(total, 2).value();
    given += out[k];
  }
  out[largest] += amount - given;
  return out;
}

// One enterprise's, one plant's, one year's entries in register order,
// with their entry numbers.
void generate_year(const Enterprise& e, const Plant& plant, int year, const Date& working,
                   const std::map<int, xveldra::YearRates>& rates,
                   const std::vector<PersonMonth>& person_months, Random& rnd,
                   std::vector<Entry>& out) {
  std::vector<Entry> year_entries;
  const auto& rate = rates.at(year);
  const auto cols = revenue_columns(e, year, rate);
  // The first plant is the main one; owner contributions are booked only there.
  const bool main_plant = plant.code == e.plants.front().code;
  int last_month = last_month_of(year);
  // In the working year, entries stop at the working month.
  if (year == working.year()) last_month = working.month();

  Amounts period_rev{}, period_ded{};
  Decimal period_tax_ded;
  int invoice = 0;
  for (int m = 1; m <= last_month; ++m) {
    const Date first = Date::from_ymd(year, m, 1);
    // In the working month only the days before the working day count: working day 14 gives 13
    // days.
    const int days = year == working.year() && m == working.month() ? working.day() - 1
                                                                     : first.end_of_month().day();
    // The period totals reset every month for monthly taxpayers and at the first month of each
    // quarter for quarterly ones.
    const bool quarterly_first = e.quarterly && (m - 1) % 3 == 0;
    if (!e.quarterly || quarterly_first) {
      period_rev = {};
      period_ded = {};
      period_tax_ded = Decimal();
    }
    // Contribution and tax entries of a quarterly taxpayer are dated at the end of the quarter's
    // first month: m = 6 gives mc = 4, so the end of April.
    const int mc = e.quarterly ? m - (m - 1) % 3 : m;  // month of the browse
    const Date mc_end = Date::from_ymd(year, mc, 1).end_of_month();

    // Revenue entries: invoices and daily cash reports.
    const int count = std::max(1, rnd.between(4, 7) * std::max(days, 1) / 28);
    for (int i = 0; i < count && days > 0; ++i) {
      Entry en;
      // Entries are spread evenly over the month with a jitter of up to two days, capped at the
      // last day counted.
      const int day = std::min(days, 1 + (i * days) / count + rnd.between(0, 2));
      en.data_przch = Date::from_ymd(year, m, day);
      // Entries are written the day after their revenue date, except on the last day counted.
      en.data_wpisu = en.data_przch.add_days(day < days ? 1 : 0);
      const bool cash = rnd.between(0, 2) == 0;
      if (cash) {
        en.nr_dow_spr = "RK " + core::strzero(day, 2) + "/" + core::strzero(m, 2) + "/" +
                        std::to_string(year);
        en.uwagi = "raport kasy fiskalnej";
      } else {
        // The invoice counter is local to one plant's year, so numbering restarts each year;
        // plants other than "1" add a "/Z" suffix.
        ++invoice;
        en.nr_dow_spr = "FV/" + std::to_string(invoice) + "/" + core::strzero(m, 2) + "/" +
                        std::to_string(year) + (plant.code == "1" ? "" : "/Z" + plant.code);
        if (rnd.between(0, 3) == 0) en.uwagi = "zapłata przelewem";
      }
      int col = cols[size_t(rnd.between(0, int(cols.size()) - 1))];
      // Only the first revenue entry of the refused month is moved to the refused column.
      if (i == 0 && is_refused_month(e, plant, year, m)) col = kRefusedMonth.column;
      en.przych[col] = money(rnd.between(15000, 900000));
      // One in five entries gets a second amount, when more than one column is available; it may
      // land in the same column.
      if (cols.size() > 1 && rnd.between(0, 4) == 0) {
        const int other = cols[size_t(rnd.between(0, int(cols.size()) - 1))];
        en.przych[other] += money(rnd.between(5000, 120000));
      }
      // Revenue is totalled over all ten columns, including column 0.
      for (int k = 0; k <= 9; ++k) period_rev[k] += en.przych[k];
      year_entries.push_back(std::move(en));
    }

    // The owners' contributions, booked in the main plant.
    if (main_plant) {
      for (const auto& owner : e.owners) {
        Entry zus;
        zus.data_przch = mc_end;
        zus.data_wpisu = mc_end;
        zus.status_poz = "o";
        zus.nr_dow_spr = "ODLICZENIE OD PRZYCHODU";
        zus.uwagi = "z tytułu składek na ubezpieczenia społeczne";
        zus.wlasciciel = owner.person;
        zus.zus_wlas = true;
        // The social contribution is spread over the revenue of the period so far and booked as a
        // revenue deduction ("o").
        zus.przych = spread(money(social_of(year)), period_rev);
        for (int k = 0; k <= 9; ++k) period_ded[k] += zus.przych[k];
        year_entries.push_back(zus);

        // From 2022 on, half of the previous month's health contribution from person_months is
        // deducted; January gets none, and the last matching record wins.
        if (year >= 2022 && m > 1) {
          // Half of the health contribution paid for the month before.
          Decimal paid;
          for (const auto& pm : person_months) {
            if (pm.person == owner.person && pm.year == year && pm.month == m - 1) paid = pm.health;
          }
          if (paid.sign() > 0) {
            // The copy keeps the dates, status "o", document text and owner of the social entry.
            Entry zdr = zus;
            zdr.uwagi = "z tytułu składki na ubezpieczenie zdrowotne";
            zdr.zus_wlas = false;
            zdr.zdr_wlas = true;
            zdr.przych = spread(paid.divide(Decimal::from_int(2), 2).value(), period_rev);
            for (int k = 0; k <= 9; ++k) period_ded[k] += zdr.przych[k];
            year_entries.push_back(zdr);
          }
        } else if (year < 2022) {
          // Before 2022 a tax deduction ("z") is booked instead: 775/900 of the health
          // contribution, in column 1.
          Entry z;
          z.data_przch = mc_end;
          z.data_wpisu = mc_end;
          z.status_poz = "z";
          z.nr_dow_spr = "ODLICZENIE OD PODATKU";
          z.uwagi = "z tytułu składki na ubezpieczenie zdrowotne";
          z.wlasciciel = owner.person;
          z.przych[1] = money(health_from_tax_of(year));
          period_tax_ded += z.przych[1];
          year_entries.push_back(z);
        }
      }
    }

    // A closed settlement period has its computed tax entries.
    const bool period_end = !e.quarterly || m % 3 == 0;
    // Tax entries are written every month for monthly taxpayers and in months 3, 6, 9 and 12 for
    // quarterly ones, but only once the period is closed.
    if (period_end && period_closed(year, m, e.quarterly, working)) {
      Entry p;
      p.data_przch = mc_end;
      p.data_wpisu = mc_end;
      p.status_poz = "p";
      p.nr_dow_spr = "NALEŻNY PODATEK";
      Decimal tax;
      for (int k = 0; k <= 9; ++k) {
        // The base is rounded to whole units and negatives are clamped to zero; a base of 1000 at
        // a rate of 8.5 gives 85.00.
        Decimal base = (period_rev[k] - period_ded[k]).round(0);
        if (base.sign() < 0) base = Decimal();
        p.przych[k] = (base * rate[k]).divide(Decimal::from_int(100), 2).value();
        tax += p.przych[k];
      }
      year_entries.push_back(p);
      Entry s;
      s.data_przch = mc_end;
      s.data_wpisu = mc_end;
      s.status_poz = "s";
      s.nr_dow_spr = "PODATEK PO ODLICZENIU";
      // The tax after deductions is never below zero and is rounded to whole units.
      s.przych[1] = Decimal::max(Decimal(), tax - period_tax_ded).round(0);
      year_entries.push_back(s);
    }
  }

  // Register order: by the revenue date's month, then as entered; the
  // numbers run through the year.
  std::stable_sort(year_entries.begin(), year_entries.end(), [](const Entry& a, const Entry& b) {
    // All entries belong to one year, so the month alone orders them, and the stable sort keeps
    // generation order within a month.
    return a.data_przch.month() < b.data_przch.month();
  });
  int lp = 0;
  for (auto& en : year_entries) {
    en.przeds = e.code;
    en.zaklad = plant.code;
    // Entry numbers start at 1 for each plant and year.
    en.lp = ++lp;
    out.push_back(std::move(en));
  }
}

}  // namespace

std::vector<PeriodRecord> total_periods(const std::vector<Entry>& entries, bool quarterly) {
  std::map<std::tuple<std::string, std::string, int, int>, PeriodRecord> recs;
  for (const auto& en : entries) {
    const std::string& kind = en.status_poz;
    const bool revenue = kind == " " || kind.empty();
    // Tax entries ("p", "s") are skipped, so totals hold only revenue, revenue deductions and tax
    // deductions.
    if (!revenue && kind != "o" && kind != "z") continue;
    const int m = en.data_przch.month();
    // A quarterly entry dated in May is added to the record of month 6.
    const int settle = quarterly ? ((m - 1) / 3 + 1) * 3 : m;
    // The tuple key orders the output by enterprise, plant, year and month; the first access
    // creates an empty record.
    auto& r = recs[{en.przeds, en.zaklad, en.data_przch.year(), settle}];
    r.przeds = en.przeds;
    r.zaklad = en.zaklad;
    r.rok = en.data_przch.year();
    r.miesiac = settle;
    if (revenue) {
      for (int k = 0; k <= 9; ++k) r.przych[k] += en.przych[k];
    } else if (kind == "o") {
      for (int k = 0; k <= 9; ++k) r.odlicz[k] += en.przych[k];
    } else {
      r.odl_podat += en.przych[1];
    }
  }
  std::vector<PeriodRecord> out;
  for (auto& [key, r] : recs) out.push_back(std::move(r));
  return out;
}

DemoOffice make_demo_office() {
  DemoOffice d;
  // A fixed working date keeps closed periods and entry ranges the same on every run.
  d.working_date = Date::from_ymd(2026, 12, 14);
  d.rates = published_rate_table();
  d.tax_offices = demo_tax_offices();
  d.persons = demo_persons();
  d.enterprises = demo_enterprises();

  // The owners' monthly contributions.
  for (const auto& e : d.enterprises) {
    // Every enterprise year, owner and month gets one record; the check skips any combination
    // already added.
    for (int year : e.years) {
      for (const auto& owner : e.owners) {
        for (int m = 1; m <= 12; ++m) {
          bool known = false;
          for (const auto& pm : d.person_months) {
            known = known || (pm.person == owner.person && pm.year == year && pm.month == m);
          }
          if (!known) {
            // The field order is person, year, month, health, social.
            d.person_months.push_back({owner.person, year, m, money(health_of(year)),
                                       money(social_of(year))});
          }
        }
      }
    }
  }

  // One generator serves all plants and years, so changing the order of enterprises, plants or
  // years changes every amount after that point.
  Random rnd(2026);
  for (const auto& e : d.enterprises) {
    for (const auto& plant : e.plants) {
      std::vector<Entry> entries;
      for (int year : e.years) {
        generate_year(e, plant, year, d.working_date, d.rates, d.person_months, rnd, entries);
      }
      auto periods = total_periods(entries, e.quarterly);
      for (auto& p : periods) {
        // Closed periods get status 2, all others 0.
        p.status = period_closed(p.rok, p.miesiac, e.quarterly, d.working_date) ? 2 : 0;
        d.periods.push_back(std::move(p));
      }
      for (auto& en : entries) d.entries.push_back(std::move(en));
    }
  }
  return d;
}

// Requires exactly ten ASCII digits; a stem whose check is 10 is always rejected, because no digit
// equals 10.
bool valid_nip(const std::string& nip) {
  return all_digits(nip, 10) && nip_check(nip.substr(0, 9)) == digit(nip[9]);
}

// Requires exactly nine ASCII digits.
bool valid_regon(const std::string& regon) {
  return all_digits(regon, 9) && regon_check(regon.substr(0, 8)) == digit(regon[8]);
}

// Requires exactly eleven ASCII digits.
bool valid_pesel(const std::string& pesel) {
  return all_digits(pesel, 11) && pesel_check(pesel.substr(0, 10)) == digit(pesel[10]);
}

// Requires 26 digits; the number is rearranged so that a correct account leaves remainder 1 modulo
// 97, which is the value make_nrb produces.
bool valid_nrb(const std::string& account) {
  return all_digits(account, 26) && mod97(account.substr(2) + "2521" + account.substr(0, 2)) == 1;
}

}  // namespace office
