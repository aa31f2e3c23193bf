/*
 * Checks the values of a header, a subject and each row against the limits and lists of the
 * exchange format, and checks sums for their digit count. Each Check function runs its tests in a
 * fixed order and returns, at the first failure, a ValueProblem: the field's name and a reason in
 * Polish, turned into Windows-1250 bytes by Win1250. Table text in a reason is quoted in the log's
 * letters. An empty optional means the value passed. The two code lists are blank-separated
 * constant strings searched linearly, and nothing here keeps state between calls.
 */
#include "generator/value_checks.h"

#include "generator/jpk_tools.h"
#include "generator/tools.h"

namespace generator {

namespace {

// The tax offices of the published list (TKodUS), four digits each.
constexpr std::string_view kTaxOffices =
    "0202 0203 0204 0205 0206 0207 0208 0209 0210 0211 0212 0213 0214 0215 0216 "
    "0217 0218 0219 0220 0221 0222 0223 0224 0225 0226 0227 0228 0229 0230 0231 "
    "0232 0233 0234 0271 0402 0403 0404 0405 0406 0407 0408 0409 0410 0411 0412 "
    "0413 0414 0415 0416 0417 0418 0419 0420 0421 0422 0423 0471 0602 0603 0604 "
    "0605 0606 0607 0608 0609 0610 0611 0612 0613 0614 0615 0616 0617 0618 0619 "
    "0620 0621 0622 0671 0802 0803 0804 0805 0806 0807 0808 0809 0810 0811 0812 "
    "0813 0814 0871 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011 1012 1013 "
    "1014 1015 1016 1017 1018 1019 1020 1021 1022 1023 1024 1025 1026 1027 1028 "
    "1029 1071 1202 1203 1204 1205 1206 1207 1208 1209 1210 1211 1212 1213 1214 "
    "1215 1216 1217 1218 1219 1220 1221 1222 1223 1224 1225 1226 1227 1228 1271 "
    "1402 1403 1404 1405 1406 1407 1408 1409 1410 1411 1412 1413 1414 1415 1416 "
    "1417 1418 1419 1420 1421 1422 1423 1424 1425 1426 1427 1428 1429 1430 1431 "
    "1432 1433 1434 1435 1436 1437 1438 1439 1440 1441 1442 1443 1444 1445 1446 "
    "1447 1448 1449 1471 1472 1473 1602 1603 1604 1605 1606 1607 1608 1609 1610 "
    "1611 1612 1613 1671 1802 1803 1804 1805 1806 1807 1808 1809 1810 1811 1812 "
    "1813 1814 1815 1816 1817 1818 1819 1820 1821 1822 1823 1871 2002 2003 2004 "
    "2005 2006 2007 2008 2009 2010 2011 2012 2013 2014 2015 2071 2202 2203 2204 "
    "2205 2206 2207 2208 2209 2210 2211 2212 2213 2214 2215 2216 2217 2218 2219 "
    "2220 2221 2271 2402 2403 2404 2405 2406 2407 2408 2409 2410 2411 2412 2413 "
    "2414 2415 2416 2417 2418 2419 2420 2421 2422 2423 2424 2425 2426 2427 2428 "
    "2429 2430 2431 2432 2433 2434 2435 2436 2471 2472 2602 2603 2604 2605 2606 "
    "2607 2608 2609 2610 2611 2612 2613 2614 2615 2671 2802 2803 2804 2805 2806 "
    "2807 2808 2809 2810 2811 2812 2813 2814 2815 2816 2871 3002 3003 3004 3005 "
    "3006 3007 3008 3009 3010 3011 3012 3013 3014 3015 3016 3017 3018 3019 3020 "
    "3021 3022 3023 3025 3026 3027 3028 3029 3030 3031 3032 3033 3034 3035 3036 "
    "3037 3038 3039 3071 3072 3202 3203 3204 3205 3206 3207 3208 3209 3210 3211 "
    "3212 3213 3214 3215 3216 3217 3218 3219 3220 3271 ";

// The currencies of the published list (currCode_Type), three letters each.
constexpr std::string_view kCurrencies =
    "AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND "
    "BOB BOV BRL BSD BTN BWP BYR BZD CAD CDF CHF CLF CLP CNY COP COU CRC CUC "
    "CUP CVE CZK DJF DKK DOP DZD EEK EGP ERN ETB EUR FJD FKP GBP GEL GHS GIP "
    "GMD GNF GTQ GWP GYD HKD HNL HRK HTG HUF IDR ILS INR IQD IRR ISK JMD JOD "
    "JPY KES KGS KHR KMF KPW KRW KWD KYD KZT LAK LBP LKR LRD LSL LTL LVL LYD "
    "MAD MDL MGA MKD MMK MNT MOP MRO MUR MVR MWK MXN MXV MYR MZN NAD NGN NIO "
    "NOK NPR NZD OMR PAB PEN PGK PHP PKR PLN PYG QAR RON RSD RUB RWF SAR SBD "
    "SCR SDG SEK SGD SHP SLL SOS SRD STD SVC SYP SZL THB TJS TMT TND TOP TRY "
    "TTD TVD TWD TZS UAH UGX USD UYU UZS VEF VND VUV WST XAF XCD XOF XPD XPF "
    "YER ZAR ZMK ZWL ";

// Whether `code` is one of the list's entries of `width` characters, each
// followed by a blank.
bool listed(std::string_view list, std::string_view code, size_t width) {
  // Example: "PLN" with width 3 is compared with the entries at offsets 0, 4, 8 and so on; a code
  // of another length, such as "PL" or an untrimmed "PLN ", fails at once.
  if (code.size() != width) return false;
  // The bound at + width < size takes an entry only if a blank follows it, which each list's
  // trailing blank supplies for its last entry.
  for (size_t at = 0; at + width < list.size(); at += width + 1) {
    if (list.substr(at, width) == code) return true;
  }
  return false;
}

// Table text quoted in a reason: in the log's letters, on one line.
std::string quoted(std::string_view text, int char_standard) {
  // Trimmed first, then Mazovia or CP852 letters become Windows-1250 ones; any byte below 32 left
  // inside becomes '?' so the reason stays on one line.
  std::string out = XmlText(TrimText(text), char_standard);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return out;
}

// The length of a text as a token of the XML file: blanks and line breaks
// at its ends dropped, each run inside counted as one blank.
size_t token_length(std::string_view text) {
  size_t length = 0;
  bool blank = false;
  // Example: "  a \t b " trims to "a \t b", whose inner run counts once, giving 3. Bytes are
  // counted, one per letter in the single-byte standards.
  for (char ch : TrimText(text)) {
    const bool space = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
    if (space && blank) continue;
    blank = space;
    ++length;
  }
  return length;
}

std::optional<ValueProblem> problem(std::string field, std::string reason) {
  return ValueProblem{std::move(field), std::move(reason)};
}

// A required text of at most `longest` characters.
std::optional<ValueProblem> text_problem(const char* field, std::string_view text, size_t longest,
                                         bool required = true) {
  // With required false an empty text passes, but the length limit still holds.
  const size_t length = token_length(text);
  if (length == 0 && required) return problem(field, Win1250("brak wartości"));
  if (length > longest) {
    return problem(field, Win1250("tekst dłuższy niż ") + std::to_string(longest) + Win1250(" znaków"));
  }
  return std::nullopt;
}

std::optional<ValueProblem> date_problem(const char* field, const core::Date& date,
                                         const UnreadableDate& unreadable, int char_standard) {
  // The record's unreadable date names a single field; when it is this one, its raw text is
  // reported before the empty and range tests.
  if (unreadable.field == field) {
    return problem(field, "zapis '" + quoted(unreadable.text, char_standard) +
                              Win1250("' nie jest poprawną datą"));
  }
  if (date.is_empty()) return problem(field, Win1250("brak daty"));
  if (!DateInRange(date)) {
    return problem(field, "data " + XmlDate(date) + " poza zakresem 1900-01-01 - 2030-12-31");
  }
  return std::nullopt;
}

}  // namespace

bool DateInRange(const core::Date& date) {
  // Both ends inclusive; the empty date is never in range.
  return !date.is_empty() && date >= core::Date::from_ymd(1900, 1, 1) &&
         date <= core::Date::from_ymd(2030, 12, 31);
}

bool NipAccepted(std::string_view nip) {
  if (nip.size() != 10) return false;
  for (char c : nip) {
    if (c < '0' || c > '9') return false;
  }
  // Ten ASCII digits, the first not 0 and the second and third not both 0: "1234567890" passes,
  // "1004567890" does not.
  return nip[0] != '0' && !(nip[1] == '0' && nip[2] == '0');
}

bool KnownTaxOffice(std::string_view code) { return listed(kTaxOffices, code, 4); }
bool KnownCurrency(std::string_view code) { return listed(kCurrencies, code, 3); }

std::optional<ValueProblem> CheckHeader(const HeaderData& h, int char_standard) {
  if (auto p = date_problem("DOD", h.dod, h.unreadable, char_standard)) return p;
  if (auto p = date_problem("DDO", h.ddo, h.unreadable, char_standard)) return p;
  // The codes are written trimmed: the blanks that pad them in their
  // fields are no part of them.
  const std::string currency = TrimText(h.kodwal);
  // Looked up trimmed and case-sensitively, so the list's exact form is needed: "pln" is reported
  // as unknown.
  if (!KnownCurrency(currency)) {
    return problem("KODWAL", currency.empty() ? Win1250("brak kodu waluty")
                                              : "nieznany kod waluty '" + quoted(currency, char_standard) + "'");
  }
  const std::string office = TrimText(h.kodurzedu);
  if (!KnownTaxOffice(office)) {
    return problem("KODURZEDU", office.empty() ? Win1250("brak kodu urzędu skarbowego")
                                               : Win1250("nieznany kod urzędu skarbowego '") +
                                                     quoted(office, char_standard) + "'");
  }
  return std::nullopt;
}

std::optional<ValueProblem> CheckSubject(const SubjectData& s, bool v2022, int char_standard) {
  const std::string nip = CleanNip(s.nip);
  // The number checked and quoted is the one CleanNip returns, not the raw field.
  if (!NipAccepted(nip)) {
    return problem("NIP", nip.empty() ? std::string("brak numeru NIP")
                                      : "numer NIP '" + quoted(nip, char_standard) +
                                            Win1250("' nie jest poprawny"));
  }
  if (auto p = text_problem("NAZWA", s.nazwa, 240)) return p;
  // The address is a Polish one: its country code is fixed.
  if (TrimText(s.kodkraju) != "PL") {
    // Compared trimmed and case-sensitively, so "pl" is reported.
    return problem("KODKRAJU", "kod kraju '" + quoted(s.kodkraju, char_standard) + "' zamiast 'PL'");
  }
  if (auto p = text_problem("WOJEWODZ", s.wojewodz, 36)) return p;
  if (auto p = text_problem("POWIAT", s.powiat, 36)) return p;
  if (auto p = text_problem("GMINA", s.gmina, 36)) return p;
  // Street and flat number may be empty; the other address parts are required.
  if (auto p = text_problem("ULICA", s.ulica, 65, false)) return p;
  if (auto p = text_problem("NRDOMU", s.nrdomu, 9)) return p;
  if (auto p = text_problem("NRLOKALU", s.nrlokalu, 10, false)) return p;
  if (auto p = text_problem("MIEJSCOW", s.miejscow, 56)) return p;
  if (auto p = text_problem("KOD", s.kod, 8)) return p;
  // The post office belongs to the address of the 2016 variant only.
  if (!v2022) {
    if (auto p = text_problem("POCZTA", s.poczta, 56)) return p;
  }
  return std::nullopt;
}

std::optional<ValueProblem> CheckRow(const RowData& r, bool v2022, int char_standard) {
  // At most 14 digits.
  if (r.k1 <= 0 || r.k1 > 99999999999999) {
    return problem("K1", "numer wiersza " + std::to_string(r.k1) + Win1250(" spoza zakresu 1 - 99999999999999"));
  }
  if (auto p = date_problem("K2", r.k2, r.unreadable, char_standard)) return p;
  if (auto p = date_problem("K3", r.k3, r.unreadable, char_standard)) return p;
  if (auto p = text_problem("K4", r.k4, 256)) return p;
  if (!v2022) {
    // The remark's date is optional: an empty one is not written.
    if (r.unreadable.field == "K12" || (!r.k12_date.is_empty() && !DateInRange(r.k12_date) &&
                                         r.k12_date > DtosToDate("19000101"))) {
      // date_problem repeats the unreadable and range tests and builds the reason.
      return date_problem("K12", r.k12_date, r.unreadable, char_standard);
    }
  } else if (auto p = text_problem("K15", r.k15, 256, false)) {
    return p;
  }
  return std::nullopt;
}

std::optional<ValueProblem> CheckSum(const core::Decimal& sum, const char* field) {
  // Every non-digit of the amount's text, such as a sign or a point, is dropped, so the limit
  // counts digits alone.
  std::string digits = XmlAmount(sum);
  std::erase_if(digits, [](char c) { return c < '0' || c > '9'; });
  // Example: "-1234567890123456.78" keeps 18 digits and passes; one more integer digit is
  // reported.
  if (digits.size() > 18) {
    return problem(field, Win1250("suma przychodów ") + XmlAmount(sum) + Win1250(" ma więcej niż 18 cyfr"));
  }
  return std::nullopt;
}

}  // namespace generator
