#include "register/numbering.h"

#include <algorithm>
#include <numeric>

#include "core/text.h"

namespace reg {

std::optional<int> next_entry_number(std::span<const int> other_lps) {
  int highest = 0;
  for (int lp : other_lps) highest = std::max(highest, lp);
  if (highest >= kMaxLp) return std::nullopt;
  return highest + 1;
}

int renumber_start_number(const std::optional<PrecedingEntry>& before, std::string_view p_przds,
                          std::string_view p_zkld, int year) {
  if (!before) return 1;
  if (before->zaklad != p_zkld || before->przeds != p_przds || before->data_przch.year() != year)
    return 1;
  return before->lp + 1;
}

std::string renumber_key(const RenumberItem& item) {
  std::string key = item.przeds;
  key += item.zaklad;
  key += item.data_przch.dtos();
  if (item.status_poz == "r") {
    key += '\x1f';
  } else {
    key += item.status_poz.empty() ? std::string(" ") : item.status_poz;
  }
  key += item.nr_dow_spr;
  key += core::str(item.recno, 10);
  return key;
}

std::vector<size_t> renumber_order(const std::vector<RenumberItem>& items, core::CodePage cp) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const RenumberItem& item : items) keys.push_back(renumber_key(item));
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return core::collate(keys[a], keys[b], cp) < 0; });
  return order;
}

RenumberPlan renumber_numbers(int start, size_t count) {
  RenumberPlan plan;
  int next = std::max(start, 1);
  for (size_t i = 0; i < count; ++i) {
    if (next > kMaxLp) {
      plan.limit_reached = true;
      break;
    }
    plan.numbers.push_back(next++);
  }
  return plan;
}

}  // namespace reg
