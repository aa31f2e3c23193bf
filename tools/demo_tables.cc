/*
 * Writes the demo office's records into the office's tables, with one fill_table call per table
 * and a lambda that turns one source item into one record. Before any table is written, the nested
 * demo data is flattened into three vectors: each plant paired with its enterprise, each owner
 * repeated for every year of its enterprise, and each plant repeated for every month of those
 * years. These vectors hold pointers into `d`, so `d` must outlive the call and stay unchanged
 * during it. The steps run in a fixed order, and the first failing status ends the run; tables
 * already written stay as they are.
 */
#include "tools/demo_tables.h"

#include <functional>
#include <vector>

#include "tools/record_writer.h"

namespace office {

namespace {

// The street address of a person or a tax office (`SKARBOWY` has no flat
// number).
void street_address(RecordWriter& w, const Address& a, bool with_flat) {
  w.text("ULICA", a.street).text("NRDOMU", a.house).text("MIEJSCOW", a.city).text("KOD", a.postcode);
  // Tax offices pass false, so their records never get NRLOKALU set.
  if (with_flat) w.text("NRLOKALU", a.flat);
}

// The JPK subject's address, shared by the enterprise and the plant.
void address_fields(RecordWriter& w, const Address& a) {
  // The country code is always "PL", whatever the address holds; the street part, with the flat
  // number, follows through street_address.
  w.text("KODKRAJU", "PL")
      .text("WOJEWODZ", a.voivodeship)
      .text("POWIAT", a.county)
      .text("GMINA", a.commune)
      .text("POCZTA", a.post_office);
  street_address(w, a, true);
}

// The twelve monthly fields NAME_1 .. NAME_12 set to one value.
void months(RecordWriter& w, const std::string& prefix, int value) {
  // Each field name is the prefix plus the month number: "LICZ_" gives LICZ_1 through LICZ_12, and
  // all twelve get the same value.
  for (int m = 1; m <= 12; ++m) w.num((prefix + std::to_string(m)).c_str(), value);
}

// Pairs a plant with its enterprise, because a plant record also needs the enterprise's code, NIP,
// REGON and short name.
struct PlantOf {
  const Enterprise* e;
  const Plant* p;
};
// One item for each plant, year and month: a plant of an enterprise with two years gives 24 items.
struct PlantMonth {
  const Enterprise* e;
  const Plant* p;
  int year, month;
};
// One item for each owner and enterprise year: an enterprise with 2 owners and 3 years gives 6
// WLASNOSC records.
struct Ownership {
  const Enterprise* e;
  const Owner* o;
  int year;
};

}  // namespace

// The pointers taken below point at elements of `d`'s vectors, so they stay valid only while `d`
// itself is left untouched.
core::Status write_demo_tables(const std::string& dir, const DemoOffice& d, core::CodePage cp) {
  std::vector<PlantOf> plants;
  std::vector<Ownership> owners;
  for (const auto& e : d.enterprises) {
    for (const auto& p : e.plants) plants.push_back({&e, &p});
    for (int y : e.years) {
      for (const auto& o : e.owners) owners.push_back({&e, &o, y});
    }
  }
  // Built from `plants`, so the months follow plant order first, then year, then month 1 to 12.
  std::vector<PlantMonth> plant_months;
  for (const auto& x : plants) {
    for (int y : x.e->years) {
      for (int m = 1; m <= 12; ++m) plant_months.push_back({x.e, x.p, y, m});
    }
  }

  // One step a table, in the order of the office's tables.
  const std::function<core::Status()> steps[] = {
      [&] {
        return fill_table(dir, "SKARBOWY", cp, d.tax_offices, [](RecordWriter& w, const TaxOffice& t) {
          w.text("SKARBOWY", t.code).text("NAZWA", t.name).text("KONTO", t.account);
          street_address(w, t.address, false);
        });
      },
      [&] {
        return fill_table(dir, "PODATNIK", cp, d.persons, [](RecordWriter& w, const Person& p) {
          w.text("PODATNIK", p.id)
              .text("NAZWISKO", p.surname)
              .text("IMIE1", p.first_name)
              .text("IMIE2", p.second_name)
              .text("PESEL", p.pesel)
              .text("NIP", p.nip)
              .date("DATA_UR", p.birth)
              .text("SKARBOWY", p.tax_office);
          street_address(w, p.address, true);
        });
      },
      [&] {
        return fill_table(dir, "PODATN_S", cp, d.person_months,
                          [](RecordWriter& w, const PersonMonth& m) {
                            w.text("PODATNIK", m.person)
                                .num("ROK", m.year)
                                .num("MIESIAC", m.month)
                                .num("UBEZP_ZDR", m.health)
                                .num("UBEZP_SPO", m.social);
                          });
      },
      [&] {
        return fill_table(dir, "PRZEDS", cp, d.enterprises, [](RecordWriter& w, const Enterprise& e) {
          w.text("PRZEDS", e.code)
              .text("NAZWA", e.name)
              .text("NAZWA_SKR", e.short_name)
              .text("NIP", e.nip)
              .text("REGON", e.regon)
              .text("SKARBOWY", e.tax_office)
              .flag("KWARTAL", e.quarterly)
              .text("KOL_STAW", e.column_order);
          address_fields(w, e.address);
        });
      },
      [&] {
        // ZAKLAD and KEDUZAKL both read `plants`, so the two tables get one record per plant, in
        // the same order.
        return fill_table(dir, "ZAKLAD", cp, plants, [](RecordWriter& w, const PlantOf& x) {
          w.text("PRZEDS", x.e->code).text("ZAKLAD", x.p->code).text("NAZWA", x.p->name);
          address_fields(w, x.p->address);
        });
      },
      [&] {
        return fill_table(dir, "KEDUZAKL", cp, plants, [](RecordWriter& w, const PlantOf& x) {
          w.text("PRZEDS", x.e->code)
              .text("ZAKLAD", x.p->code)
              .text("NIP", x.e->nip)
              .text("REGON", x.e->regon)
              .text("NAZWA_SKR", x.e->short_name);
        });
      },
      [&] {
        // Every month of a plant gets the same ZATRUDN, the plant's single employee count.
        return fill_table(dir, "ZAKLAD_S", cp, plant_months, [](RecordWriter& w, const PlantMonth& x) {
          w.text("PRZEDS", x.e->code)
              .text("ZAKLAD", x.p->code)
              .num("ROK", x.year)
              .num("MIESIAC", x.month)
              .num("ZATRUDN", x.p->employees);
        });
      },
      [&] {
        return fill_table(dir, "WLASNOSC", cp, owners, [](RecordWriter& w, const Ownership& x) {
          w.text("PRZEDS", x.e->code)
              .num("ROK", x.year)
              .text("PODATNIK", x.o->person)
              .num("WYBRANY", x.o->chosen);
          // The owner's share is written as the same numerator and denominator for all twelve
          // months.
          months(w, "LICZ_", x.o->numerator);
          months(w, "MIAN_", x.o->denominator);
        });
      },
      [&] {
        return fill_table(dir, "ZAZIDOV", cp, d.entries, [](RecordWriter& w, const Entry& en) {
          w.text("PRZEDS", en.przeds)
              .text("ZAKLAD", en.zaklad)
              .num("LP", en.lp)
              .date("DATA_WPISU", en.data_wpisu)
              .date("DATA_PRZCH", en.data_przch)
              .text("NR_DOW_SPR", en.nr_dow_spr)
              .amounts("PRZYCH_", en.przych)
              .text("STATUS_POZ", en.status_poz)
              .text("UWAGI", en.uwagi)
              .text("WLASCICIEL", en.wlasciciel)
              .flag("ZUS_WLAS", en.zus_wlas)
              .flag("ZDR_WLAS", en.zdr_wlas);
        });
      },
      [&] {
        return fill_table(dir, "RYCZAL_S", cp, d.periods, [](RecordWriter& w, const PeriodRecord& p) {
          w.text("PRZEDS", p.przeds)
              .text("ZAKLAD", p.zaklad)
              .num("ROK", p.rok)
              .num("MIESIAC", p.miesiac)
              .num("STATUS", p.status)
              .amounts("PRZYCH_", p.przych)
              .amounts("ODLICZ_", p.odlicz)
              .num("ODL_PODAT", p.odl_podat);
        });
      },
  };
  // Stops at the first step that fails and returns its status, so the later tables are not written
  // at all.
  for (const auto& step : steps) {
    if (auto st = step(); !st) return st;
  }
  return core::Status::ok();
}

}  // namespace office
