// The choice of the enterprise and plant to work on (`WYB_ZAKL`).
#pragma once

#include <string>
#include <vector>

#include "core/status.h"
#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"

namespace xveldra {

struct PlantChoice {
  std::string code;  // one character
  std::string name;
};
struct EnterpriseChoice {
  std::string code;  // full width of `PRZEDS`
  std::string name;  // the short name, or the name when it has none
  std::vector<PlantChoice> plants;
};

// The enterprises of `PRZEDS` in code order with their plants from
// `ZAKLAD`, read from the suite's tables.
core::Result<std::vector<EnterpriseChoice>> enterprise_choices(const SuiteContext& suite);

// Whether the tables hold the enterprise and plant of `suite` (`p_przds`,
// `p_zkld`): the enterprise in `PRZEDS`, the plant among its plants in
// `ZAKLAD` (an enterprise without plants has plant 1 alone).
core::Result<bool> pair_held(const SuiteContext& suite);

// WYB_ZAKL: the user chooses an enterprise from the list of `PRZEDS` (the
// current one preselected), then one of its plants when it has more than
// one. A choice sets `p_przds` and `p_zkld` and reads the enterprise's
// names and settings; Esc at either list changes nothing. Tables that
// cannot be read, or an office without enterprises, are reported in a
// message. True when a pair was chosen (it may be the same pair).
bool WYB_ZAKL(xtarnvik::BaseContext& ctx, SuiteContext& suite);

// True when an enterprise is chosen; otherwise (an office without
// enterprises) a message says so.
bool enterprise_chosen(xtarnvik::BaseContext& ctx, const SuiteContext& suite);

}  // namespace xveldra
