#include "register/startup.h"

#include "core/paths.h"
#include "core/text.h"
#include "register/parameters.h"
#include "screen/keys.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings_messages.h"
#include "xtarnvik/table_services.h"
#include "xveldra/rates.h"
#include "xveldra/veldra.h"
#include "xveldra/wyb_zakl.h"

namespace reg {

namespace {

// What a failed set-up step tells the user (first line in the 7-bit
// notation, the reason as the layer gave it).
void report(Session& s, std::string_view what, const core::Status& st) {
  xtarnvik::KOM3(s.base(), std::vector<std::string>{std::string(what), xtarnvik::reason(st)}, 0, 0, 7);
}

// Column order and the enterprise's settings; an enterprise that the
// tables do not hold simply has none.
void set_up_column_order(Session& s) {
  if (s.suite.p_przds.empty()) return;  // no enterprise yet: nothing to read
  if (auto st = xveldra::INI_RYKOL(s.suite); !st && st.code() != core::Status::Code::kNotFound) {
    report(s, "Nie mox`na odczytac` danych firmy:", st);
  }
}

// Whether the configuration directory holds an office: its tables
// directory is there.
bool office_there(xtarnvik::BaseContext& ctx) {
  return xmerlo::ISDIR(xtarnvik::table_session(ctx).tables_dir());
}

// Started where there is no office (no argument and no C:\TARN_VIK, a
// directory named wrongly): nothing of the program could work, so it says
// how an office is made and ends.
void tell_no_office(Session& s, const std::string& office) {
  xtarnvik::KOM3(s.base(),
                 std::vector<std::string>{"Nie ma tu biura programu:", xmerlo::shown_path(office, 70),
                                          "Biuro zakl`ada polecenie:",
                                          "zazidov-office init KATALOG  (puste biuro)",
                                          "zazidov-office demo KATALOG  (z przykl`adowymi firmami)",
                                          "Enter kon`czy program."},
                 0, 0, 7);
}

// A start that cannot go on: a settings file that cannot be taken as it
// is, tables in another letter standard. Told, and the run ends before
// anything is written.
int refuse_start(Session& s, const core::Status& why, std::string_view reason) {
  xtarnvik::tell_settings_refused(s.base(), why);
  xtarnvik::MFKONIEC(s.base(), reason);
  return 1;
}

// A text from the tables shown beside texts in the 7-bit notation: a grave
// accent in it is a character of its own, shown as an apostrophe.
std::string from_data(std::string_view text) {
  std::string out(core::rtrim(text));
  for (char& c : out) {
    if (c == '`') c = '\'';
  }
  return out;
}

// The enterprise and plant of the suite settings when the tables do not
// hold them: told, and the chooser offered. False when the user chose
// none; an office without any enterprise goes on without one, as a fresh
// office does. Tables that cannot be read were told by the set-up.
bool settle_enterprise(Session& s) {
  if (s.suite.p_przds.empty()) return true;
  const core::Result<bool> held = xveldra::pair_held(s.suite);
  if (!held.is_ok() || held.value()) return true;
  xtarnvik::KOM3(s.base(),
                 std::vector<std::string>{"Firmy " + from_data(s.suite.p_przds) + " (zakl`ad " +
                                              from_data(s.suite.p_zkld) + ") z pliku",
                                          xveldra::suite_settings_path(),
                                          "nie ma w kartotece firm biura.",
                                          "Wybierz firme` i zakl`ad, na kto`rych chcesz pracowac`."},
                 0, 0, 7);
  if (xveldra::WYB_ZAKL(s.base(), s.suite)) return true;
  const auto choices = xveldra::enterprise_choices(s.suite);
  if (!choices.is_ok() || !choices->empty()) return false;
  s.suite.p_przds.clear();
  s.suite.p_zkld = "1";
  return true;
}

// Lines of [locks] that name no enterprise of the office lock nothing: a
// code written wrongly would leave its enterprise open without a word. Told;
// the program goes on (a lock of an enterprise since removed is harmless).
void tell_stray_locks(Session& s, const xtarnvik::OfficeSettings& settings) {
  const auto choices = xveldra::enterprise_choices(s.suite);
  if (!choices.is_ok()) return;  // told where the tables are read
  std::vector<std::string> codes;
  std::string listed;
  for (const xveldra::EnterpriseChoice& c : choices.value()) {
    codes.push_back(core::to_utf8(core::rtrim(c.code), s.suite.p_pol));
    listed += (listed.empty() ? "" : ", ") + xtarnvik::shown_setting(codes.back());
  }
  const std::vector<xtarnvik::EnterpriseLock> stray = xtarnvik::locks_of_no_enterprise(settings, codes);
  if (stray.empty()) return;
  std::vector<std::string> lines = {"Blokady z pliku " + xmerlo::find_existing(xtarnvik::settings_file()) + ":"};
  for (const xtarnvik::EnterpriseLock& l : stray) {
    lines.push_back("wiersz " + std::to_string(l.line) + ": " +
                    xtarnvik::shown_setting(l.code + " = " + std::to_string(l.level)));
  }
  lines.emplace_back("nie dotycza` x`adnej firmy biura (nie ma jej w kartotece firm).");
  lines.push_back("Firmy biura: " + (listed.empty() ? std::string("brak") : listed) + ".");
  lines.emplace_back("Popraw kod firmy w sekcji [locks] albo usun` wiersz.");
  xtarnvik::KOM3(s.base(), lines, 0, 0, 7);
}

}  // namespace

std::unique_ptr<Session> APPSYS(std::unique_ptr<screen::Backend> terminal) {
  auto s = std::make_unique<Session>(xtarnvik::TFONTEKRAN::New(std::move(terminal)));
  xtarnvik::set_program_name(s->base(), "zazidov");
  s->TarnEkran->OknoStart(kStartCaption);
  return s;
}

std::vector<std::string> main_form_lines(const Session& s) {
  const xveldra::SuiteContext& c = s.suite;
  std::vector<std::string> lines;
  lines.push_back("Firma:  " + from_data(c.p_przds) + "  " + from_data(c.p_nazwa_p));
  lines.push_back("Zakl`ad: " + from_data(c.p_zkld) + "  " + from_data(c.p_nazwa_z));
  lines.push_back("Data:   " + (c.pik_data.is_empty() ? std::string() : c.pik_data.dmy()));
  return lines;
}

int MAIN(Session& s, std::optional<std::string> first_argument) {
  xtarnvik::BaseContext& ctx = s.base();
  // A relative office directory is made absolute once, here: every path
  // built from it then holds for the programs it is handed to (kervil runs
  // in its own directory), whatever the directory zazidov started in.
  std::string office = first_argument && !first_argument->empty()
                           ? *first_argument
                           : std::string(xtarnvik::kDefaultConfigDir);
  if (const std::string host = xmerlo::host_path(office); host.empty() || host.front() != '/') {
    office = core::absolute_path(host);
  }
  xtarnvik::_KAT_INI(office);
  // Whether every table commit is also synced to the disk is the office's
  // choice, the same for each table this run opens. Settings that cannot be
  // read do not say it: the commits are then synced, the safer of the two,
  // and the user is told as soon as the screen stands.
  const core::Result<xtarnvik::OfficeSettings> settings = xtarnvik::office_settings();
  xbase::CommitOptions commits;
  commits.synced = settings.is_ok() ? settings.value().synced_commits : true;
  xtarnvik::table_session(ctx).set_commits(commits);
  s.suite.lib.commits = commits;
  s.TarnEkran->RysOknoZPliku();
  xtarnvik::K_ZMIEN_PALETE(ctx);
  xtarnvik::E_POLZNAK(ctx, true);
  if (!office_there(ctx)) {
    tell_no_office(s, office);
    xtarnvik::MFKONIEC(ctx, "brak biura");
    return 1;
  }
  // Settings that do not read are never replaced by defaults: the run ends
  // on them, told, before anything is written (the data locks and the
  // letter standard they would have given are unknown).
  if (!settings.is_ok()) return refuse_start(s, settings.status(), "bledne ustawienia biura");
  const auto suite = xveldra::read_suite_settings(xveldra::suite_settings_path());
  if (!suite) return refuse_start(s, suite.status(), "bledne ustawienia systemu");
  xtarnvik::STATION_NR(ctx);
  if (auto st = xveldra::VELDRA(ctx, s.suite, kVersion); !st) {
    report(s, "Nie udal`o sie` przygotowac` danych systemu:", st);
  }
  if (auto st = xveldra::check_letter_standard(s.suite, suite.value()); !st) {
    return refuse_start(s, st, "inny standard polskich liter niz tabele");
  }
  // A code of [locks] an earlier office tool wrote as the tables hold it
  // reads now that their code page is known: a code it gives twice, in
  // two kinds of bytes, stops the run as any code given twice.
  const core::Result<xtarnvik::OfficeSettings> locks = xtarnvik::office_settings(s.suite.p_pol);
  if (!locks.is_ok()) return refuse_start(s, locks.status(), "bledne ustawienia biura");
  tell_stray_locks(s, locks.value());
  if (!settle_enterprise(s)) {
    xtarnvik::KOM3(ctx, "Nie wybrano firmy - program kon`czy prace` bez zapisu.", 0, 0, 5);
    xtarnvik::MFKONIEC(ctx, "nie wybrano firmy");
    return 1;
  }
  INI_ZAZIDOV(s);
  set_up_column_order(s);
  xtarnvik::FEKRAN(ctx, "zazidov", [&s] { xtarnvik::FORMATKA(s.base(), main_form_lines(s)); });
  xtarnvik::MFKONIEC(ctx, "ok");
  return 0;
}

void INI_ZAZIDOV(Session& s) {
  const std::string file = parameter_file_name(s.suite);
  s.params = ProgramParameters{};
  if (auto read = read_parameter_file(file)) {
    s.params = *read;
  } else {
    report(s, "Nie mox`na odczytac` parametro`w programu (obowia`zuja` domys`lne):", read.status());
  }
  if (auto st = xveldra::INI_ST_RYCZ(s.suite); !st) {
    report(s, "Nie mox`na odczytac` stawek ryczal`tu:", st);
  }
  xtarnvik::BaseContext& ctx = s.base();
  xtarnvik::SETKEY(ctx, screen::key::kAltF7,
                   [&ctx](const screen::HotKeyCall& call) { xtarnvik::A_B_C(ctx, call); });
}

void _WYB_ZAKL(Session& s) {
  const std::string przds = s.suite.p_przds;
  const std::string zkld = s.suite.p_zkld;
  xveldra::WYB_ZAKL(s.base(), s.suite);
  if (s.suite.p_przds != przds || s.suite.p_zkld != zkld) {
    INI_ZAZIDOV(s);
    set_up_column_order(s);
  }
}

}  // namespace reg
