// Small text tools of the generator and its conversion of the 18 Polish
// letters between the suite's letter standards (the letters and their bytes
// are the core's code pages).
//
// Texts are byte strings; positions count from 1. A text read from an
// exchange table is taken byte for byte and only the 18 letters of the
// source standard are replaced: every other byte passes unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"
#include "core/decimal.h"

namespace generator {

// Polish-letter standards of the exchange-table texts (`CharStandard`): the
// numbers of the core's code pages.
inline constexpr int kStandardMazovia = int(core::CodePage::kMazovia);
inline constexpr int kStandardCp852 = int(core::CodePage::kCp852);
inline constexpr int kStandardWin1250 = int(core::CodePage::kWin1250);
inline constexpr int kStandardNone = int(core::CodePage::kNone);

// Replaces each of the 18 letters of `source` by the same letter of
// `target`, in one left-to-right pass. Standards other than 1, 2 and 3, or
// equal standards, give the text unchanged.
std::string ConvertCodePage(std::string_view text, int source, int target);
// The ERR file's entry to the same conversion.
std::string ConvertCodePageForErrors(std::string_view text, int source, int target);
// A table text ready for the XML file: Mazovia and CP852 letters become
// Windows-1250 letters; any other standard leaves the text as it is.
std::string XmlText(std::string_view text, int char_standard);

// Texts of this program's source (UTF-8, Polish letters only) as
// Windows-1250 bytes, the code page of the log, the result file and the XML.
std::string Win1250(std::string_view utf8);

// The generator's own text tools: what the xBase helpers of core/text.h
// (left, substr, padl, ...) do not do.
std::string TrimText(std::string_view text);  // blanks and controls (<= 32)
std::vector<std::string> SplitText(std::string_view separator, std::string_view text);
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
bool IsEmptyText(std::string_view text, bool trim);
// Two decimals, "." as the separator, no thousands separators.
std::string FormatAmount(const core::Decimal& amount);
// "yyyymmdd" to a date; an empty or unreadable text gives the empty date.
core::Date DtosToDate(std::string_view text);
// Names (without directory) of the entries of the mask's directory that
// match its last component ("*" and "?", ASCII letters compared without
// regard to case), "." and ".." left out. A missing directory gives none.
std::vector<std::string> ListDirectory(std::string_view mask);
// Whether `name` matches `pattern` ("*" and "?", ASCII case ignored).
bool MatchMask(std::string_view pattern, std::string_view name);

// A text from outside that becomes part of a path or a file-name mask: path
// separators, "..", ":", wildcards and control characters each become "_".
std::string CleanPathPart(std::string_view text);

}  // namespace generator
