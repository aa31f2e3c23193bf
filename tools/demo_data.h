// The demo office's data as plain values: tax offices, persons,
// enterprises with their plants and owners, the rate table of every year
// from 2002 to 2026, register entries and the period records that total
// them. Texts are UTF-8 here; the writer converts them to the office's
// Polish-letter standard.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "tools/published_rates.h"
#include "xveldra/suite_context.h"

namespace office {

using Amounts = std::array<core::Decimal, 10>;  // index = rate column


struct Address {
  std::string voivodeship, county, commune, street, house, flat, city, postcode, post_office;
};

struct TaxOffice {
  std::string code;  // four digits, from the published list of codes
  std::string name;
  Address address;      // street, house, city and postcode
  std::string account;  // 26-digit account number (NRB)
};

struct Person {
  std::string id;  // six characters
  std::string surname, first_name, second_name;
  std::string pesel, nip;
  core::Date birth;
  std::string tax_office;  // code, "" = none set
  Address address;
};

struct Plant {
  std::string code;  // one character
  std::string name;
  Address address;
  int employees = 0;
};

struct Owner {
  std::string person;
  int numerator = 1, denominator = 1;  // share of every month
  int chosen = 0;                      // `WYBRANY`: named on transfer orders
};

struct Enterprise {
  std::string code;  // as typed; padded to the field width when stored
  std::string name, short_name, nip, regon;
  Address address;
  std::string tax_office;
  bool quarterly = false;
  std::string column_order;  // `KOL_STAW`
  std::vector<Plant> plants;
  std::vector<Owner> owners;
  std::vector<int> years;    // years with register entries
};

struct Entry {
  std::string przeds, zaklad;
  int lp = 0;
  core::Date data_wpisu, data_przch;
  std::string nr_dow_spr;
  Amounts przych{};
  std::string status_poz = " ";
  std::string uwagi;
  std::string wlasciciel;
  bool zus_wlas = false, zdr_wlas = false;
};

struct PeriodRecord {
  std::string przeds, zaklad;
  int rok = 0, miesiac = 0, status = 0;
  Amounts przych{}, odlicz{};
  core::Decimal odl_podat;
};

struct PersonMonth {
  std::string person;
  int year = 0, month = 0;
  core::Decimal health, social;  // `UBEZP_ZDR`, `UBEZP_SPO`
};

struct DemoOffice {
  core::Date working_date;
  std::map<int, xveldra::YearRates> rates;  // the published rates (the office has them)
  std::vector<TaxOffice> tax_offices;
  std::vector<Person> persons;
  std::vector<Enterprise> enterprises;
  std::vector<Entry> entries;  // in register order per enterprise and plant
  std::vector<PeriodRecord> periods;
  std::vector<PersonMonth> person_months;
};

// Every revenue entry of the demo lies in a rate column that the Kervil file
// of its year has a field for, but the first one of this month: its export
// shows how an entry at a rate without a field (2 % from 2022) is refused.
struct RefusedMonth {
  const char* enterprise;
  const char* plant;
  int year, month;
  int column;  // rate column of the refused entry
};
inline constexpr RefusedMonth kRefusedMonth{"WARSZTAT", "1", 2025, 3, 0};

// The whole demo office; the same data on every call.
DemoOffice make_demo_office();

// Period records totalling `entries` of one enterprise and plant: revenue
// entries feed `PRZYCH_k`, deductions from revenue ("o") `ODLICZ_k`,
// deductions from tax ("z") `ODL_PODAT`; a quarterly taxpayer's quarter
// goes to the record of its last month. Records come out in key order,
// `STATUS` 0.
std::vector<PeriodRecord> total_periods(const std::vector<Entry>& entries, bool quarterly);

// Check digits of the Polish identifiers (tests use them too).
bool valid_nip(const std::string& nip);
bool valid_regon(const std::string& regon);
bool valid_pesel(const std::string& pesel);
bool valid_nrb(const std::string& account);

}  // namespace office
