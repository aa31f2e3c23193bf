#include "register/form_fields.h"

#include "register/money.h"
#include "register/records.h"
#include "xtarnvik/dialogs.h"

namespace reg {

xmerlo::Get record_get(Session& s, xbase::WorkArea& area, std::string name, int row, int col,
                       std::string picture) {
  xmerlo::Get g;
  g.row = row;
  g.col = col;
  g.name = name;
  g.picture = std::move(picture);
  xbase::WorkArea* a = &area;
  g.get = [a, name] {
    core::Result<xbase::Value> v = a->get(name);
    return v ? v.value() : xbase::Value();
  };
  Session* session = &s;
  g.set = [session, a, name](const xbase::Value& v) { table_ok(*session, *a, a->set(name, v)); };
  return g;
}

bool date_filled(const xbase::Value& v) {
  return v.type() == xbase::ValueType::kDate && !v.as_date().is_empty();
}

bool continue_after_esc(Session& s) {
  return s.suite.p_query > 1 && xtarnvik::DECYZJA(s.base(), false, "Czy kontynuowac` ?");
}

bool ask_rounding(Session& s, int parameter, std::string_view question) {
  const bool answer = rounding_asked(parameter) && xtarnvik::DECYZJA(s.base(), true, question);
  return rounding_on(parameter, answer);
}

}  // namespace reg
