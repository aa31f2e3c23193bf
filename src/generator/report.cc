/*
 * Builds the Kervil XML document from the exchange tables. TRaport holds the connection, the
 * header and subject tables and the output directory, and picks the next free file name when it is
 * constructed. TRaport_EWP::Generate reads the header and subject records through the tables
 * opened by OpenTables and OpenRows, and refuses the run on a missing record or a bad value. It
 * then writes the root, Naglowek, Podmiot1, the rows and the control element through TXML, and
 * saves the file. Each element class takes its data with SetData and writes it with WriteXml,
 * which returns false at the first element TXML refuses.
 */
#include "generator/report.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <utility>

#include "core/ascii.h"
#include "core/paths.h"
#include "core/text.h"
#include "generator/file_io.h"
#include "generator/stop_signal.h"
#include "generator/tools.h"
#include "exchange/jpk_exchange.h"

namespace generator {

namespace {

const char* const kNs2016 = "http://jpk.mf.gov.pl/wzor/2016/03/09/03097/";
const char* const kNs2022 = "http://jpk.mf.gov.pl/wzor/2022/02/01/02011/";
const char* const kEtd2016 = "http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2016/01/25/eD/DefinicjeTypy/";
const char* const kEtd2022 = "http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2020/03/11/eD/DefinicjeTypy/";
const char* const kKck = "http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2013/05/23/eD/KodyCECHKRAJOW/";
const char* const kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kLocation2016 =
    "http://www.mf.gov.pl/documents/764034/5134536/Schemat_Kervil_v1-0.xsd";
const char* const kLocation2022 = "https://www.gov.pl/attachment/f39bd03f-800e-4c0e-8d92-ccb28bc6220f";

constexpr const char* kFormCode = "Kervil";

// Variants 3 and above take the 2022 namespaces and elements; anything below takes 2016, including
// 0, which the table reader gives for a blank WARFORM.
bool is_2022(int64_t variant) { return variant >= 3; }

}  // namespace

// ============================================================== TRaport

TRaport::TRaport(TLogFile& log, ExchangeTables& tables, std::string dbf_dir, std::string prefix,
                 std::string report_root, std::string sub_dir)
    : log_(log),
      tables_(tables),
      dbf_dir_(std::move(dbf_dir)),
      prefix_(std::move(prefix)),
      // Without a root the file goes to the top of drive C, as the office's
      // programs map it.
      output_root_(core::with_slash(report_root.empty() ? core::drive_directory('C')
                                                        : std::move(report_root))),
      // No sub-directory adds nothing: the path written to the result file
      // has no doubled separator.
      output_sub_(sub_dir.empty() ? std::string() : core::with_slash(std::move(sub_dir))) {
  // The name is fixed from the files present when the report is made; an empty name is reported by
  // Generate only after the output directory has been prepared.
  file_name_ = NextFileName(prefix_);
}

std::string TRaport::NextFileName(const std::string& prefix) const {
  // With prefix "JPKEP" and files JPKEP001.xml and JPKEP017.xml, the remainders "001" and "017"
  // lose their leading zeros and read as 1 and 17, so the result is JPKEP018.xml; with no such
  // files it is JPKEP001.xml.
  const std::string mask = output_directory() + prefix + "*.xml";
  const std::string lower_prefix = core::ascii_lower(prefix);
  int64_t highest = 0;
  for (const std::string& name : ListDirectory(mask)) {
    // Names are lowered before the prefix and extension are taken out, so a file listed as
    // JPKEP005.XML still counts.
    std::string rest = ReplaceAll(core::ascii_lower(name), ".xml", "");
    rest = ReplaceAll(rest, lower_prefix, "");
    const size_t nonzero = rest.find_first_not_of('0');
    // A remainder of only zeros, such as "000", becomes empty and is skipped, as is a name that is
    // the prefix alone.
    rest = nonzero == std::string::npos ? std::string() : rest.substr(nonzero);
    if (rest.empty()) continue;
    // A name whose remainder is no whole number (a copy with a word added,
    // a longer prefix beginning with this one) is not one of ours.
    const bool digits = rest.find_first_not_of("0123456789") == std::string::npos;
    int64_t number = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // A number past what the next file can take leaves no name to give.
    if (digits && ec == std::errc::result_out_of_range) return std::string();
    // Text with trailing non-digits, such as "12a", is skipped rather than read as 12.
    if (ec != std::errc() || end != rest.data() + rest.size()) continue;
    if (number > highest) highest = number;
  }
  // Adding one to INT64_MAX would overflow, so no name is given.
  if (highest == INT64_MAX) return std::string();
  const std::string next = std::to_string(highest + 1);
  // The number is padded to three digits but is never cut: 1000 is written as 1000.
  return prefix + core::padl(next, std::max<int>(3, int(next.size())), '0') + ".xml";
}

// Paths and file names in the log's descriptions are the system's UTF-8
// turned into the log's Windows-1250.

bool TRaport::Connect() {
  // It is reset first, so a failed attempt leaves Disconnect with nothing to release; an empty DBF
  // directory fails without a log entry.
  connected_ = false;
  if (!dbf_dir_.empty()) {
    if (tables_.connect(dbf_dir_)) {
      connected_ = true;
    } else {
      log_.Log("Otwieranie baz danych", 1200,
               Win1250("Nieudane połączenie z bazami w katalogu |") + Win1250(dbf_dir_), true);
    }
  }
  return connected_;
}

// The subject table is tried only after the header table opened; on either failure both are
// closed, so no half-open pair remains and tables_open_ stays false.
bool TRaport::OpenTables(const std::string& prefix) {
  bool ok = tables_.open_header(prefix);
  if (!ok) {
    log_.Log("Otwieranie bazy " + prefix + "NAGL.dbf", 1203,
             "Baza " + prefix + "NAGL.dbf w katalogu:|" + Win1250(dbf_dir_), true);
  } else {
    ok = tables_.open_subject(prefix);
    if (!ok) {
      log_.Log("Otwieranie bazy " + prefix + "PODM1.dbf", 1203,
               "Baza " + prefix + "PODM1.dbf w katalogu:|" + Win1250(dbf_dir_), true);
    }
  }
  tables_open_ = ok;
  if (!ok) tables_.close_header_and_subject();
  return ok;
}

void TRaport::CloseTables() {
  // Closing depends on tables_open_, so a second call, or a call after a failed open, does nothing
  // to the tables.
  if (tables_open_) tables_.close_header_and_subject();
  tables_open_ = false;
}

void TRaport::Disconnect() {
  if (connected_) tables_.disconnect();
  connected_ = false;
}

bool TRaport::PrepareOutputDirectory() {
  // Nothing is ever written into the file system's root (a drive mapped to
  // it, a root given as "/").
  if (IsFileSystemRoot(output_root_)) {
    log_.Log("Zapis danych do pliku XML", 1100, "Katalog: " + Win1250(output_root_ + output_sub_), true);
    return false;
  }
  // The results of mkdir are not checked: the IsDirectory test after each step decides, so a
  // directory that already exists or was made meanwhile also counts.
  if (!IsDirectory(output_root_)) ::mkdir(output_root_.c_str(), 0755);
  const std::string dir = output_directory();
  if (IsDirectory(output_root_) && !IsDirectory(dir)) ::mkdir(dir.c_str(), 0755);
  if (IsDirectory(dir)) return true;
  log_.Log("Zapis danych do pliku XML", 1100, "Katalog: " + Win1250(output_root_ + output_sub_), true);
  return false;
}

// ============================================================== elements

void TNaglowek::SetData(std::string form_code, std::string variant, std::string schema_version,
                        int purpose, const LocalTime& created, const core::Date& from,
                        const core::Date& to, std::string currency, std::string tax_office) {
  form_code_ = std::move(form_code);
  variant_ = std::move(variant);
  schema_version_ = std::move(schema_version);
  purpose_ = purpose;
  created_ = created;
  from_ = from;
  to_ = to;
  currency_ = std::move(currency);
  tax_office_ = std::move(tax_office);
}

// The attribute list pairs each name and value with ^ and separates the pairs with |. With form
// code Kervil and variant "3", kodSystemowy is "Kervil (3)". The && chain stops at the first
// element TXML refuses.
bool TNaglowek::WriteXml(TXML& xml) const {
  // Attribute values here are the program's own ASCII texts.
  const std::string attrs = "kodSystemowy^" + form_code_ + " (" + variant_ + ")|wersjaSchemy^" +
                            schema_version_;
  return xml.OpenElement("Naglowek", "") && xml.AddElement("KodFormularza", form_code_, attrs) &&
         xml.AddElement("WariantFormularza", variant_, "") &&
         xml.AddElement("CelZlozenia", std::to_string(purpose_), "") &&
         xml.AddElement("DataWytworzeniaJPK", XmlDateTime(created_), "") &&
         xml.AddElement("DataOd", XmlDate(from_), "") &&
         xml.AddElement("DataDo", XmlDate(to_), "") &&
         xml.AddElement("DomyslnyKodWaluty", currency_, "") &&
         xml.AddElement("KodUrzedu", tax_office_, "") && xml.CloseElement();
}

void TPodmiot1::SetData(const SubjectData& data, int64_t variant, int char_standard) {
  data_ = data;
  variant_ = variant;
  char_standard_ = char_standard;
}

// "00950" with country "PL " becomes "00-950", because the country is lowered before the
// comparison. "0095", or five digits with another country, stays as it is.
std::string TPodmiot1::PostCode(std::string_view kod, std::string_view kodkraju) {
  const std::string code = TrimText(kod);
  const std::string country = core::ascii_lower(TrimText(kodkraju));
  bool five_digits = code.size() == 5;
  for (char c : code) five_digits = five_digits && c >= '0' && c <= '9';
  if (five_digits && country == "pl") return core::left(code, 2) + "-" + core::substr(code, 3, 3);
  return code;
}

bool TPodmiot1::WriteXml(TXML& xml) const {
  // Every text field is trimmed, then converted to the run's letter standard by XmlText.
  auto text = [&](const std::string& field) { return XmlText(TrimText(field), char_standard_); };
  bool ok = xml.OpenElement("Podmiot1", "") && xml.OpenElement("IdentyfikatorPodmiotu", "") &&
            xml.AddElement("etd:NIP", CleanNip(data_.nip), "") &&
            xml.AddElement("etd:PelnaNazwa", text(data_.nazwa), "") && xml.CloseElement() &&
            xml.OpenElement("AdresPodmiotu", "") &&
            xml.AddElement("etd:KodKraju", text(data_.kodkraju), "") &&
            xml.AddElement("etd:Wojewodztwo", text(data_.wojewodz), "") &&
            xml.AddElement("etd:Powiat", text(data_.powiat), "") &&
            xml.AddElement("etd:Gmina", text(data_.gmina), "");
  // Street and flat number are optional: a blank field gives no element, while the other address
  // elements are written even when blank.
  if (ok && !TrimText(data_.ulica).empty()) ok = xml.AddElement("etd:Ulica", text(data_.ulica), "");
  ok = ok && xml.AddElement("etd:NrDomu", text(data_.nrdomu), "");
  if (ok && !TrimText(data_.nrlokalu).empty())
    ok = xml.AddElement("etd:NrLokalu", text(data_.nrlokalu), "");
  ok = ok && xml.AddElement("etd:Miejscowosc", text(data_.miejscow), "");
  const std::string post_code = PostCode(data_.kod, data_.kodkraju);
  // A blank post code gives no element.
  if (ok && !post_code.empty())
    ok = xml.AddElement("etd:KodPocztowy", XmlText(post_code, char_standard_), "");
  // The 2016 address type requires the post office; the 2022 one has none.
  if (ok && !is_2022(variant_)) ok = xml.AddElement("etd:Poczta", text(data_.poczta), "");
  // The two closes end AdresPodmiotu and then Podmiot1.
  return ok && xml.CloseElement() && xml.CloseElement();
}

void TSumaCtrl::SetData(std::string element, std::string count_name, int64_t count,
                        std::string sum_name, const core::Decimal& sum) {
  element_ = std::move(element);
  count_name_ = std::move(count_name);
  count_ = count;
  sum_name_ = std::move(sum_name);
  sum_ = sum;
}

bool TSumaCtrl::WriteXml(TXML& xml) const {
  return xml.OpenElement(element_, "") &&
         xml.AddElement(count_name_, std::to_string(count_), "") &&
         xml.AddElement(sum_name_, XmlAmount(sum_), "") && xml.CloseElement();
}

namespace {

// Indexed by k - 5, so K_5 is entry 0; the 2016 row uses the first seven names and the 2022 row
// all ten.
const char* const kAmountNames[] = {"K_5", "K_6", "K_7", "K_8", "K_9",
                                    "K_10", "K_11", "K_12", "K_13", "K_14"};

// The common start of both row types: EWPWiersz with its attributes, then K_1 to K_4. The caller
// closes the element.
bool write_row_start(TXML& xml, const RowData& r, int char_standard, const char* attrs) {
  return xml.OpenElement("EWPWiersz", attrs) && xml.AddElement("K_1", std::to_string(r.k1), "") &&
         xml.AddElement("K_2", XmlDate(r.k2), "") && xml.AddElement("K_3", XmlDate(r.k3), "") &&
         xml.AddElement("K_4", XmlText(TrimText(r.k4), char_standard), "");
}

}  // namespace

bool TWiersz::WriteXml(TXML& xml) const {
  const RowData& r = *row_;
  // The 2016 row carries typ="G", seven amounts K_5..K_11, and the date K_12.
  bool ok = write_row_start(xml, r, char_standard_, "typ^G");
  for (int k = 5; ok && k <= 11; ++k) ok = xml.AddElement(kAmountNames[k - 5], XmlAmount(r.k(k)), "");
  // K_12 is written only for a date later than 1 January 1900; any other date gives no element.
  if (ok && r.k12_date > DtosToDate("19000101")) ok = xml.AddElement("K_12", XmlDate(r.k12_date), "");
  return ok && xml.CloseElement();
}

bool TWiersz3::WriteXml(TXML& xml) const {
  const RowData& r = *row_;
  bool ok = write_row_start(xml, r, char_standard_, "");
  // The 2022 row has no attribute and ten amounts, K_5..K_14; the remark K_15 follows only when it
  // is not blank.
  for (int k = 5; ok && k <= 14; ++k) ok = xml.AddElement(kAmountNames[k - 5], XmlAmount(r.k(k)), "");
  if (ok) {
    const std::string remark = TrimText(r.k15);
    if (!remark.empty()) ok = xml.AddElement("K_15", XmlText(remark, char_standard_), "");
  }
  return ok && xml.CloseElement();
}

bool RowWriter::WriteXml(TXML& xml) {
  // One RowData is reused for every record, and the row object keeps only a pointer to it, so
  // SetData must follow the read and precede WriteXml.
  RowData row;
  for (rows_.first(); !rows_.eof(); rows_.next()) {
    // The stop signal is checked on the first row and then every 1024 rows, keeping the check out
    // of most iterations.
    if ((count_ & 0x3FF) == 0) StopIfSignalled();
    if (v2022_) {
      rows_.read_2022(row);
    } else {
      rows_.read_2016(row);
    }
    // A row is checked before any part of it is written. A problem records its K_1 and stops the
    // loop; the rows before it stay written and counted.
    problem_ = CheckRow(row, v2022_, char_standard_);
    if (problem_) {
      problem_entry_ = row.k1;
      return false;
    }
    bool written;
    if (v2022_) {
      row_2022_.SetData(row, char_standard_);
      written = row_2022_.WriteXml(xml);
    } else {
      row_2016_.SetData(row, char_standard_);
      written = row_2016_.WriteXml(xml);
    }
    // A TXML failure stops the loop without setting a problem, so the caller tells the two cases
    // apart through Problem().
    if (!written) return false;
    ++count_;
    // The control sum is K_14 in 2022 and K_10 in 2016.
    sum_ += row.k(v2022_ ? 14 : 10);
  }
  return true;
}

// ============================================================== TRaport_EWP

TRaport_EWP::TRaport_EWP(TLogFile& log, ExchangeTables& tables, const RunSettings& settings,
                         std::string prefix, Clock clock)
    : TRaport(log, tables, settings.dbf_dir, std::move(prefix), settings.report_root,
              settings.sub_dir),
      char_standard_(settings.char_standard),
      clock_(std::move(clock)) {}

bool TRaport_EWP::OpenRows() {
  rows_open_ = tables_.open_rows();
  if (!rows_open_) {
    log_.Log("Otwieranie bazy EPWIERSZ.dbf", 1203, "Baza EPWIERSZ.dbf w katalogu:|" + Win1250(dbf_dir_),
             true);
  }
  // The header and subject tables stay open whatever became of the rows
  // table, so that CloseTables still closes them.
  return rows_open_;
}

void TRaport_EWP::CloseRows() {
  if (rows_open_) tables_.close_rows();
  rows_open_ = false;
}

std::string TRaport_EWP::RootAttributes(int64_t variant) {
  // The 2016 root gives the schema address alone in noNamespaceSchemaLocation. The 2022 root gives
  // the namespace and the address, separated by a space, in schemaLocation, and declares the
  // namespaces in another order.
  if (!is_2022(variant)) {
    return std::string("xmlns:xsi^") + kXsi + "|xmlns:etd^" + kEtd2016 + "|xmlns:kck^" + kKck +
           "|xmlns^" + kNs2016 + "|xsi:noNamespaceSchemaLocation^" + kLocation2016;
  }
  return std::string("xmlns^") + kNs2022 + "|xmlns:etd^" + kEtd2022 + "|xmlns:kck^" + kKck +
         "|xmlns:xsi^" + kXsi + "|xsi:schemaLocation^" + kNs2022 + " " + kLocation2022;
}

bool TRaport_EWP::NoRecord(const std::string& operation, const char* table) {
  log_.Log(operation, 1205,
           "Baza " + std::string(table) + ".dbf w katalogu:|" + Win1250(dbf_dir_), true);
  return false;
}

bool TRaport_EWP::Refuse(const char* table, const std::string& record, const ValueProblem& problem) {
  log_.Log("Sprawdzenie danych", 1309,
           "Baza " + std::string(table) + ".dbf, " + record + ", pole " + problem.field + ":|" +
               problem.reason,
           true);
  return false;
}

bool TRaport_EWP::Generate() {
  // The schemas require at least one row, a header and a subject: a table
  // without a record gives no file.
  if (tables_.rows().empty()) return NoRecord("Odczyt wierszy ewidencji", exchange::kJpkRowsTable);
  const HeaderData header = tables_.read_header();
  if (header.record == 0) return NoRecord(Win1250("Odczyt nagłówka"), exchange::kJpkHeaderTable);
  const SubjectData subject = tables_.read_subject();
  if (subject.record == 0) return NoRecord("Odczyt danych podmiotu", exchange::kJpkSubjectTable);
  // WARFORM only chooses the variant: any value of 3 or more writes variant "3" and schema "1-1",
  // any lower one "1" and "1-0".
  const int64_t variant = header.warform;
  const bool v2022 = is_2022(variant);
  // Every value the schema requires is checked before anything is made.
  if (auto p = CheckHeader(header, char_standard_)) {
    return Refuse(exchange::kJpkHeaderTable, "rekord " + std::to_string(header.record), *p);
  }
  if (auto p = CheckSubject(subject, v2022, char_standard_)) {
    return Refuse(exchange::kJpkSubjectTable, "rekord " + std::to_string(subject.record), *p);
  }
  if (!PrepareOutputDirectory()) return false;
  // The name was chosen at construction; it is empty only when the highest file number found could
  // not be raised by one.
  if (file_name_.empty()) {
    log_.Log("Zapis danych do pliku XML", 1309,
             Win1250("Numer następnego pliku poza zakresem|Katalog: ") + Win1250(output_directory()), true);
    return false;
  }
  // TXML is given the name, the directory, the XML version and encoding, a .rap path in the DBF
  // directory named after the program, and a callback that computes a fresh name with this
  // report's prefix.
  TXML xml(file_name_, output_directory(), "1.0", "windows-1250",
           dbf_dir_ + kProgramName + ".rap",
           [this](const std::string&) { return NextFileName(prefix_); });
  if (!xml.OpenElement("JPK", XmlText(RootAttributes(variant), char_standard_))) {
    log_.Log(Win1250("Tworzenie węzła głównego"), 1301, Win1250("Węzeł: JPK"), true);
    return false;
  }
  TNaglowek naglowek;
  // The currency and office codes are codes: blanks that pad them in their
  // fields are no part of them.
  naglowek.SetData(kFormCode, v2022 ? "3" : "1", v2022 ? "1-1" : "1-0", 1, clock_(), header.dod,
                   header.ddo, TrimText(header.kodwal), TrimText(header.kodurzedu));
  if (!naglowek.WriteXml(xml)) return false;

  TPodmiot1 podmiot;
  podmiot.SetData(subject, variant, char_standard_);
  if (!podmiot.WriteXml(xml)) return false;

  // The rows' own answer does not count: the control element follows with
  // the count and sum of the rows written. A row with a value the file
  // cannot take stops the run, though: nothing is saved.
  std::unique_ptr<RowWriter> rows;
  if (v2022) {
    rows = std::make_unique<TWiersze3>(tables_.rows(), char_standard_);
  } else {
    rows = std::make_unique<TWiersze>(tables_.rows(), char_standard_);
  }
  rows->WriteXml(xml);
  if (rows->Problem()) {
    // The refused row was not counted, hence Count() + 1: a problem in the third row reports
    // "wiersz 3" together with that row's K1.
    return Refuse(exchange::kJpkRowsTable,
                  "wiersz " + std::to_string(rows->Count() + 1) + " (Lp. " +
                      std::to_string(rows->ProblemEntry()) + ")",
                  *rows->Problem());
  }
  const int64_t count = rows->Count();
  const core::Decimal sum = rows->Sum();
  // The total of the written rows is checked as a value of its own before the control element is
  // written.
  if (auto p = CheckSum(sum, v2022 ? "K14" : "K10")) {
    return Refuse(exchange::kJpkRowsTable, "wszystkie wiersze", *p);
  }
  TSumaCtrl ctrl;
  ctrl.SetData("EWPCtrl", "LiczbaWierszy", count, "SumaPrzychodow", sum);
  if (!ctrl.WriteXml(xml)) return false;

  // A last stop check before saving, since the row loop checks only every 1024 rows.
  StopIfSignalled();
  if (xml.Save()) {
    // file_name_ takes the name TXML ended with, for the log and for callers of file_name(); the
    // same happens after a failed save.
    file_name_ = xml.file_name();
    log_.Log("Zakonczenie raportowania", 0,
             "Zapisano do pliku: " + Win1250(file_name_) + "|Katalog: " + Win1250(dbf_dir_), true);
    return true;
  }
  file_name_ = xml.file_name();
  log_.Log("Zapis danych do pliku XML", 1302, "Plik: " + Win1250(file_name_) + "|Katalog: " + Win1250(dbf_dir_),
           true);
  return false;
}

}  // namespace generator
