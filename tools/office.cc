#include "tools/office.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "tools/published_rates.h"
#include "xbase/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings.h"
#include "xveldra/suite_settings.h"
#include "xveldra/tables.h"

namespace office {

namespace fs = std::filesystem;
using xveldra::kSuiteSettingsFile;
using xveldra::SuiteSettings;
using xveldra::write_suite_settings;

namespace {

// Fills one record field by field; the first failure sticks.
class RecordWriter {
 public:
  RecordWriter(xbase::WorkArea& area, core::CodePage cp) : a_(area), cp_(cp) {}
  RecordWriter& text(const char* name, std::string_view utf8) {
    if (st_) st_ = a_.set_char(name, core::from_utf8(utf8, cp_));
    return *this;
  }
  RecordWriter& num(const char* name, const core::Decimal& v) {
    if (st_) st_ = a_.set_decimal(name, v);
    return *this;
  }
  RecordWriter& num(const char* name, int64_t v) { return num(name, core::Decimal::from_int(v)); }
  RecordWriter& date(const char* name, const core::Date& v) {
    if (st_) st_ = a_.set_date(name, v);
    return *this;
  }
  RecordWriter& flag(const char* name, bool v) {
    if (st_) st_ = a_.set_logical(name, v);
    return *this;
  }
  RecordWriter& amounts(const std::string& prefix, const Amounts& v) {
    for (int k = 0; k <= 9; ++k) {
      const std::string name = prefix + std::to_string(k);
      if (st_) st_ = a_.set_decimal(name, v[k]);
    }
    return *this;
  }
  core::Status done() {
    if (st_) st_ = a_.commit();
    return st_;
  }

 private:
  xbase::WorkArea& a_;
  core::CodePage cp_;
  core::Status st_;
};

// Opens a table of the office for writing, appends one record per item
// through `fill` and closes it.
template <typename Items, typename Fill>
core::Status fill_table(const std::string& dir, const char* table, core::CodePage cp,
                        const Items& items, Fill fill) {
  xbase::OpenOptions options;
  options.exclusive = true;
  options.code_page = cp;
  auto area = xbase::WorkArea::open(xveldra::table_path(tables_dir(dir), table), options);
  if (!area) return area.status();
  for (const auto& item : items) {
    if (auto st = (*area)->append_blank(); !st) return st;
    RecordWriter w(**area, cp);
    fill(w, item);
    if (auto st = w.done(); !st) return core::Status::invalid(std::string(table) + ": " + st.message());
  }
  return (*area)->close();
}

// The street address of a person or a tax office (`SKARBOWY` has no flat
// number).
void street_address(RecordWriter& w, const Address& a, bool with_flat) {
  w.text("ULICA", a.street).text("NRDOMU", a.house).text("MIEJSCOW", a.city).text("KOD", a.postcode);
  if (with_flat) w.text("NRLOKALU", a.flat);
}

// The JPK subject's address, shared by the enterprise and the plant.
void address_fields(RecordWriter& w, const Address& a) {
  w.text("KODKRAJU", "PL")
      .text("WOJEWODZ", a.voivodeship)
      .text("POWIAT", a.county)
      .text("GMINA", a.commune)
      .text("POCZTA", a.post_office);
  street_address(w, a, true);
}

// The twelve monthly fields NAME_1 .. NAME_12 set to one value.
void months(RecordWriter& w, const std::string& prefix, int value) {
  for (int m = 1; m <= 12; ++m) w.num((prefix + std::to_string(m)).c_str(), value);
}

core::Status make_dir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Status::io("cannot create " + dir + ": " + ec.message());
  return core::Status::ok();
}

struct PlantOf {
  const Enterprise* e;
  const Plant* p;
};
struct PlantMonth {
  const Enterprise* e;
  const Plant* p;
  int year, month;
};
struct Ownership {
  const Enterprise* e;
  const Owner* o;
  int year;
};

core::Status write_rates(const std::string& dir, core::CodePage cp,
                         const std::map<int, xveldra::YearRates>& rates) {
  return fill_table(dir, "RYCZ_STA", cp, rates, [](RecordWriter& w, const auto& year) {
    w.num("ROK", year.first).amounts("RYCZ_", year.second);
  });
}

// The demo's tables other than the rates, which the office has already.
core::Status write_demo_tables(const std::string& dir, const DemoOffice& d, core::CodePage cp) {
  std::vector<PlantOf> plants;
  std::vector<Ownership> owners;
  for (const auto& e : d.enterprises) {
    for (const auto& p : e.plants) plants.push_back({&e, &p});
    for (int y : e.years) {
      for (const auto& o : e.owners) owners.push_back({&e, &o, y});
    }
  }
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
  for (const auto& step : steps) {
    if (auto st = step(); !st) return st;
  }
  return core::Status::ok();
}

}  // namespace

std::string tables_dir(const std::string& dir) {
  return core::with_slash(dir) + std::string(xveldra::kTablesSubdir);
}

core::Status init_office(const std::string& dir, core::CodePage cp) {
  std::error_code ec;
  if (fs::exists(xveldra::table_path(tables_dir(dir), "ZAZIDOV"), ec)) {
    return core::Status::exists(dir + " already holds an office");
  }
  for (const std::string& d : {dir, tables_dir(dir), core::with_slash(dir) + "RAPORTY"}) {
    if (auto st = make_dir(d); !st) return st;
  }
  if (auto st = xveldra::create_office_tables(tables_dir(dir), cp); !st) return st;
  // The rates are the law's: every office has them from the start.
  if (auto st = write_rates(dir, cp, published_rate_table()); !st) return st;

  const std::string settings = core::with_slash(dir) + "ZAZIDOV.CFG";
  if (!fs::exists(settings, ec)) {
    if (auto st = xtarnvik::write_settings(settings, xtarnvik::OfficeSettings{}); !st) return st;
  }
  const std::string suite = core::with_slash(dir) + std::string(kSuiteSettingsFile);
  if (!fs::exists(suite, ec)) {
    SuiteSettings s;
    s.polish_letters = cp;
    s.jpk_dir = core::with_slash(dir) + "JPK";
    if (auto st = write_suite_settings(suite, s, xbase::CommitOptions{}); !st) return st;
  }
  return core::Status::ok();
}

core::Status create_demo_office(const std::string& dir, const DemoOffice& demo, core::CodePage cp) {
  if (auto st = init_office(dir, cp); !st) {
    // Most often a demo stopped half-way: nothing in it is worth keeping.
    if (st.code() != core::Status::Code::kExists) return st;
    return core::Status::exists(dir + " already holds an office (a demo that did not finish leaves one "
                                "too): to start again, remove " + dir +
                                " and run zazidov-office demo " + dir + " again");
  }
  if (auto st = write_demo_tables(dir, demo, cp); !st) return st;

  // Each enterprise's data directory with its parameter-file directory.
  xtarnvik::set_config_dir(dir);
  for (const auto& e : demo.enterprises) {
    const std::string data = xmerlo::host_path(xtarnvik::PRZEDS_PATH(xveldra::przeds_code(e.code)));
    if (auto st = make_dir(core::with_slash(data) + xtarnvik::_KAT_MEM()); !st) return st;
  }
  if (auto st = make_dir(core::with_slash(dir) + "JPK"); !st) return st;

  SuiteSettings s;
  s.working_date = demo.working_date;
  s.polish_letters = cp;
  s.jpk_dir = core::with_slash(dir) + "JPK";
  s.enterprise = demo.enterprises.front().code;
  s.plant = demo.enterprises.front().plants.front().code;
  return write_suite_settings(core::with_slash(dir) + std::string(kSuiteSettingsFile), s,
                              xbase::CommitOptions{});
}

core::Status set_lock(const std::string& dir, std::string_view enterprise, int level) {
  if (level < 0 || level > 2) return core::Status::invalid("lock level must be 0, 1 or 2");
  const std::string path = core::with_slash(dir) + "ZAZIDOV.CFG";
  auto s = xtarnvik::read_settings(path);
  if (!s) return s.status();
  const std::string code(core::alltrim(enterprise));
  if (code.empty()) return core::Status::invalid("no enterprise code");
  if (level == 0) {
    s->locks.erase(code);
  } else {
    s->locks[code] = level;
  }
  return xtarnvik::write_settings(path, *s);
}

core::Status set_service_password(const std::string& dir, std::string_view password) {
  if (password.empty()) return core::Status::invalid("an empty service password");
  const std::string path = core::with_slash(dir) + "ZAZIDOV.CFG";
  auto s = xtarnvik::read_settings(path);
  if (!s) return s.status();
  auto hash = xtarnvik::make_password_hash(password);
  if (!hash) return hash.status();
  s->service_password = *hash;
  // The file is written anew: it keeps the mode the office gave it (one
  // that keeps the password's hash from other users stays so).
  const std::string real = xmerlo::find_existing(path);
  struct stat before;
  const bool had_mode = ::stat(real.c_str(), &before) == 0;
  if (auto st = xtarnvik::write_settings(real, *s); !st) return st;
  if (had_mode && ::chmod(real.c_str(), before.st_mode & 07777) != 0) {
    return core::Status::io(real + ": chmod: " + std::strerror(errno));
  }
  return core::Status::ok();
}

}  // namespace office
