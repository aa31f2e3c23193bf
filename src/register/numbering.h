// Entry numbers (`LP`) of the register: the number of a new entry, and the
// order, start number and numbers of the renumbering (`RYCZ_PRZENUM`,
// `PRZENUMERUJ`).
//
// `LP` is a five-digit field: numbers run from 1 to 99999. A new entry takes
// one more than the highest `LP` among the other entries of the browsed
// month or quarter (its own is still 0); the booking takes it inside the
// entry's commit, under the period record's lock (booking.h), so that two
// stations adding at once, or an entry dated in a later month of the
// quarter, never repeat a number. A number that would pass 99999 refuses
// the addition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"

namespace reg {

inline constexpr int kMaxLp = 99999;
// Shown when a number would pass kMaxLp (7-bit notation, as every message).
inline constexpr std::string_view kLpRangeMessage = "Przekroczony zakres pola !";

// The number of a new entry: 1 + the highest of `other_lps` (1 when there is
// none); nullopt when that passes kMaxLp.
std::optional<int> next_entry_number(std::span<const int> other_lps);

// --- Renumbering ---------------------------------------------------------

// The entry just before the period's first entry in the register's first
// order, as the renumbering finds it.
struct PrecedingEntry {
  std::string przeds;  // `PRZEDS` as stored (full width)
  std::string zaklad;  // `ZAKLAD`
  core::Date data_przch;
  int lp = 0;
};

// The start number offered for a period of `year`: the preceding entry's
// `LP` + 1 when it belongs to the same enterprise (`p_przds`, full width),
// plant and year; otherwise 1. So the numbering continues from the nearest
// earlier month of the year that has entries.
int renumber_start_number(const std::optional<PrecedingEntry>& before, std::string_view p_przds,
                          std::string_view p_zkld, int year);

// What the numbering order reads of an entry.
struct RenumberItem {
  std::string przeds;      // `PRZEDS`
  std::string zaklad;      // `ZAKLAD`
  core::Date data_przch;   // `DATA_PRZCH`
  std::string status_poz;  // `STATUS_POZ` (one character, blank for revenue)
  std::string nr_dow_spr;  // `NR_DOW_SPR` as stored
  int64_t recno = 0;       // record number: the order of creation
};

// The key of the numbering order: enterprise, plant, the revenue date as
// YYYYMMDD, the kind with "r" (stock-taking) replaced by the byte 31 so that
// it comes first on its day, the document number as stored, and the record
// number right-aligned in ten characters. `LP` is not part of it.
std::string renumber_key(const RenumberItem& item);

// Positions of `items` in numbering order: keys compared in the Polish
// collation of `cp`, as the table layer orders a temporary index.
std::vector<size_t> renumber_order(const std::vector<RenumberItem>& items, core::CodePage cp);

struct RenumberPlan {
  // The numbers for the first numbers.size() entries in numbering order;
  // the entries after them keep their numbers.
  std::vector<int> numbers;
  // True when the numbering stopped because the next number would pass
  // kMaxLp (the user is then told kLpRangeMessage and no completion message
  // follows).
  bool limit_reached = false;
};

// Numbers from `start` for `count` entries, up to kMaxLp inclusive.
RenumberPlan renumber_numbers(int start, size_t count);

}  // namespace reg
