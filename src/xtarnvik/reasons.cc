/*
 * Turns a failed status into a Polish message line. reason() tries several readings of the cause
 * in order and uses the first that applies: the three value and lock faults, then damage of a
 * table, memo or index file through damage_text, then the system error number through kCauses,
 * then the status code. system_error() uses the same table for a bare errno value.
 */
#include "xtarnvik/reasons.h"

#include <cerrno>

#include "xbase/io/fault.h"

namespace xtarnvik {

namespace {

// One system error number with its Polish name.
struct SystemCause {
  int err;
  const char* polish;  // 7-bit notation
};

// The causes an office meets: rights, a full or read-only disk, something
// else where a file belongs.
constexpr SystemCause kCauses[] = {
    {EACCES, "Brak uprawnien` do pliku lub katalogu"},
    {EPERM, "Operacja niedozwolona (brak uprawnien`)"},
    {ENOSPC, "Brak miejsca na dysku"},
    {EDQUOT, "Przekroczony przydzial` miejsca na dysku"},
    {EROFS, "System pliko`w jest tylko do odczytu"},
    {EISDIR, "W miejscu pliku jest katalog"},
    {ENOTDIR, "W miejscu katalogu jest plik"},
    {ENOENT, "Brak pliku lub katalogu"},
    {EFBIG, "Plik przekroczyl` dopuszczalny rozmiar"},
    {EIO, "Bl`a`d odczytu lub zapisu dysku"},
};

// Linear search of kCauses; nullptr for any error number not listed, so callers fall back to the
// system's own text.
const char* polish_cause(int err) {
  for (const SystemCause& c : kCauses) {
    if (c.err == err) return c.polish;
  }
  return nullptr;
}

// The file's name without its directory ("ZAZIDOV.CDX").
std::string file_name(const std::string& path) {
  // Only '/' separates directories here; a path without one is returned whole, and a path ending
  // in '/' gives an empty name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Plik ZAZIDOV.DBF" (`what` "Plik"), or `unnamed` where the cause names
// no file.
std::string subject(const char* what, const core::Cause& c, const char* unnamed) {
  // For the table, memo and index subjects the fallback is the bare word itself, so a cause
  // without a file still reads "Tabela: ...".
  return c.file.empty() ? std::string(unnamed) : std::string(what) + " " + file_name(c.file);
}

std::string num(uint64_t n) { return std::to_string(n); }

// The damage a cause of the table layer names, in Polish; "" for one that
// is no damage of a file.
std::string damage_text(xbase::Fault fault, const core::Cause& c) {
  using xbase::Fault;
  // All five subjects are built before the switch, whichever case is taken; c.at is the tag
  // header's position in tag_header and the page number in page.
  const std::string table = subject("Tabela", c, "Tabela");
  const std::string memo = subject("Plik memo", c, "Plik memo");
  const std::string index = subject("Indeks", c, "Indeks");
  const std::string tag_header = index + ": nagl`o`wek tagu na pozycji " + num(c.at);
  const std::string page = index + ": strona " + num(c.at);
  // kNone and the three faults that reason() words itself fall through to the empty answer. That
  // answer tells reason() to try the error number next.
  switch (fault) {
    case Fault::kHeaderCut: return table + ": nagl`o`wek jest ucie`ty";
    case Fault::kNotATable: return table + " nie jest tabela` DBF (bajt wersji " + num(c.at) + ")";
    case Fault::kHeaderTooShort:
      return table + ": dl`ugos`c` nagl`o`wka " + num(c.at) + " jest mniejsza nix` 33 bajty";
    case Fault::kRecordTooShort:
      return table + ": dl`ugos`c` rekordu " + num(c.at) + " jest mniejsza nix` 2 bajty";
    case Fault::kCountPastEnd:
      return table + ": nagl`o`wek liczy " + num(c.at) + " rekordo`w, a plik mies`ci " + num(c.bound) + " cal`ych";
    case Fault::kFieldsUnended: return table + ": opisy po`l nie kon`cza` sie` w nagl`o`wku";
    case Fault::kFieldPastHeader: return table + ": opis pola wychodzi poza nagl`o`wek";
    case Fault::kFieldName: return table + ": pole nr " + num(c.at) + " ma bl`e`dna` nazwe`";
    case Fault::kFieldWidth:
      return table + ": pole " + c.name + " typu " + c.value + " ma bl`e`dna` szerokos`c` " + num(c.at);
    case Fault::kFieldDecimals:
      return table + ": pole " + c.name + " ma bl`e`dna` liczbe` miejsc po przecinku (" + num(c.at) + ")";
    case Fault::kFieldType: return table + ": pole " + c.name + " ma nieznany typ " + c.value;
    case Fault::kFieldTwice: return table + ": pole " + c.name + " wyste`puje dwa razy";
    case Fault::kNoFields: return table + " nie ma po`l";
    case Fault::kRecordLength:
      return table + ": dl`ugos`c` rekordu " + num(c.at) + " nie zgadza sie` z polami (" + num(c.bound) + ")";
    case Fault::kRecordCut: return table + " kon`czy sie` wewna`trz rekordu " + num(c.at);
    case Fault::kMemoCut: return memo + " jest ucie`ty";
    case Fault::kMemoBlockSize: return memo + " ma zerowy rozmiar bloku";
    case Fault::kIndexCut: return index + " kon`czy sie` wewna`trz strony";
    case Fault::kIndexTooLarge: return index + " jest za dux`y";
    case Fault::kFreeListPointer: return index + ": bl`e`dny wskaz`nik listy wolnych stron (" + num(c.at) + ")";
    case Fault::kPagePointer: return index + ": wskaz`nik na strone` " + num(c.at) + " poza plikiem";
    case Fault::kTagKeyLength: return tag_header + " ma bl`e`dna` dl`ugos`c` klucza";
    case Fault::kTagRoot: return tag_header + " ma bl`e`dny wskaz`nik korzenia";
    case Fault::kTagExpressions: return tag_header + " ma bl`e`dne wyrax`enia";
    case Fault::kTagListLoops: return index + ": lista tago`w sie` zape`tla";
    case Fault::kTagHeaderPointer: return index + ": tag " + c.name + " ma bl`e`dny wskaz`nik nagl`o`wka";
    case Fault::kTagTreeLoops: return index + ": drzewo tagu sie` zape`tla";
    case Fault::kTreeTooDeep: return index + ": drzewo tagu jest za gl`e`bokie";
    case Fault::kPageNodeType: return page + " ma nieznany typ we`zl`a";
    case Fault::kPageSibling: return page + " ma bl`e`dny wskaz`nik sa`siada";
    case Fault::kPageKeyLength: return page + " ma bl`e`dna` dl`ugos`c` klucza";
    case Fault::kPageEmptyBranch: return page + " jest pustym we`zl`em wewne`trznym";
    case Fault::kPageTooManyKeys: return page + " ma za dux`o kluczy";
    case Fault::kPageChild: return page + " ma bl`e`dny wskaz`nik strony podrze`dnej";
    case Fault::kPageNotLeaf: return page + " nie jest lis`ciem";
    case Fault::kPageLeafBits: return page + " ma bl`e`dne szerokos`ci wpiso`w";
    case Fault::kPageKeyCounts: return page + " ma bl`e`dne dl`ugos`ci kluczy";
    case Fault::kPageKeysOverlap: return page + " ma nachodza`ce na siebie klucze";
    case Fault::kPageTwoTags: return page + " nalex`y do dwo`ch tago`w";
    case Fault::kCommitCutShort:
      return "Zapisu przerwanego awaria` stanowiska nie dal`o sie` cofna`c` ani dokon`czyc` w cal`os`ci, bo inny "
             "program zmienil` tabele` albo jej dziennik jest uszkodzony: indeksowi i tabeli nie mox`na ufac` (xbtool check pokax`e uszkodzenia, "
             "xbtool reindex odbuduje indeks)";
    case Fault::kJournalMissing:
      // Here c.name carries the journal's path, cut to its file name, while the index subject
      // comes from c.file.
      return index + " zostal` w pol`owie zapisu, a jego dziennika " + file_name(c.name) +
             " brak: indeksowi i tabeli nie mox`na ufac` (xbtool reindex odbuduje indeks)";
    case Fault::kLogDamagedInPart:
      return subject("Dziennik zapiso`w", c, "Dziennik zapiso`w") + " jest uszkodzony tam, gdzie trzyma "
             "zapis, kto`ry pliki tabeli maja` jux` w cze`s`ci: nie da sie` go ani dokon`czyc`, ani cofna`c`; "
             "indeksowi nie mox`na ufac`, dopo`ki nie zostanie zbudowany od nowa; sprawdz` dane tabeli";
    case Fault::kNone:
    case Fault::kValueTooWide:
    case Fault::kLockWaitGivenUp:
    case Fault::kLockWaitStopped:
      break;
  }
  return {};
}

}  // namespace

std::string reason(const core::Status& status) {
  const core::Cause& c = status.cause();
  // The cause carries the fault as a plain number; it is read here as the table layer's fault
  // enum.
  const auto fault = static_cast<xbase::Fault>(c.fault);
  if (fault == xbase::Fault::kValueTooWide) {
    return "Wartos`c` " + c.value + " nie mies`ci sie` w polu " + c.name;
  }
  if (fault == xbase::Fault::kLockWaitGivenUp) {
    return "Zrezygnowano z czekania na plik " + file_name(c.file) + " zaje`ty przez inne stanowisko";
  }
  if (fault == xbase::Fault::kLockWaitStopped) {
    return "Czekanie na plik " + file_name(c.file) +
           " zaje`ty przez inne stanowisko przerwal` sygnal` zakon`czenia programu";
  }
  // Damage is checked before the error number, so a damaged-file cause that also carries an errno
  // is worded as damage.
  if (std::string said = damage_text(fault, c); !said.empty()) return said;
  // An err of 0 means no system error. Example: ENOSPC gives the Polish full-disk name followed by
  // the status message in parentheses.
  if (const char* cause = polish_cause(c.err); c.err != 0 && cause != nullptr) {
    return std::string(cause) + " (" + status.message() + ")";
  }
  // Corruption that the table layer did not name in detail is still called damage, naming the file
  // when the cause has one.
  if (status.code() == core::Status::Code::kCorruption) {
    return (c.file.empty() ? std::string("Dane sa` uszkodzone") : "Plik " + file_name(c.file) + " jest uszkodzony") +
           " (" + status.message() + ")";
  }
  // Last fallback: the layer's own text unchanged.
  return status.message();
}

std::string system_error(int err) {
  const std::string text = core::errno_text(err);
  const char* cause = polish_cause(err);
  // An errno missing from kCauses returns core::errno_text alone; a listed one returns its Polish
  // name with that text in parentheses.
  return cause == nullptr ? text : std::string(cause) + " (" + text + ")";
}

}  // namespace xtarnvik
