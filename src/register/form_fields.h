// Form fields on the fields of a record, and the steps the register's
// forms share (the Esc question, the rounding questions).
#pragma once

#include <string>
#include <string_view>

#include "register/session.h"
#include "xbase/area/work_area.h"
#include "xmerlo/get.h"

namespace reg {

// A field on `name` of the record `area` stands on: shown and edited by the
// picture, written through to the record buffer as it is typed (a value the
// record refuses is told to the user).
xmerlo::Get record_get(Session& s, xbase::WorkArea& area, std::string name, int row, int col,
                       std::string picture = {});

// A valid test that refuses an empty date.
bool date_filled(const xbase::Value& v);

// After Esc in a form: true when the user goes back to the form (asked
// only when `p_query` is above 1, No preselected).
bool continue_after_esc(Session& s);

// The rounding of `parameter` (`ryc_zpodst`, `ryc_zaok`: 1 always, 2 never,
// 3 ask `question`, Yes preselected).
bool ask_rounding(Session& s, int parameter, std::string_view question);

inline constexpr std::string_view kBaseQuestion = "Czy zaokra`glic` podstawe` opodatkowania do zl` ?";
inline constexpr std::string_view kConfirmStatus = "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja";

}  // namespace reg
