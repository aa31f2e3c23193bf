#include "register/panel.h"

#include <string>

#include "register/money.h"
#include "register/records.h"
#include "xmerlo/system.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"

namespace reg {

std::vector<int> column_order(const xveldra::SuiteContext& suite) {
  std::vector<int> order;
  const int n = xveldra::LEN_KOLEJ(suite);
  for (int i = 1; i <= n; ++i) order.push_back(xveldra::RY_KOLEJ(suite, i).value_or(-1));
  return order;
}

void draw_panel_texts(Session& s, Regime regime) {
  xtarnvik::BaseContext& ctx = s.base();
  const RegisterContext& r = *s.reg;
  xtarnvik::K_NORM(ctx, -1, 38);
  const PanelLayout layout = panel_layout(regime, column_order(s.suite));
  xtarnvik::SAY(ctx, r.dbe_y2 - 2, 2,
                std::string(14, ' ') +
                    xmerlo::_P(ctx, "Przycho`d:             Odliczenia                  Podatek") +
                    std::string(5, ' '));
  for (const PanelLine& line : layout.lines) {
    // A place that names no column still shows the rate the suite reports
    // for it (none: 0).
    const int k = line.column.value_or(-1);
    xtarnvik::SAY(ctx, line.row, 2,
                  xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, k), "99.9 %"));
  }
  xtarnvik::SAY(ctx, layout.totals_row, 3, "Razem:");
  xtarnvik::SAY(ctx, layout.last_row, 3, "Odliczenia od podatku:");
  xtarnvik::SAY(ctx, layout.last_row, 47, "po odliczeniach:");
  xtarnvik::K_NORM(ctx);
}

void RZUC_OPIS(Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  xbase::WorkArea* ryczal_s = ryczal_s_area(s);
  if (!s.reg || !ryczal_s) return;
  // The totals as the file holds them: another station's entries show in
  // the panel as soon as in the browse.
  if (!reread_period(s, *ryczal_s)) return;
  const RegisterContext& r = *s.reg;
  const int previous = xtarnvik::K_SET_ZESTAW(ctx, 38);
  const Regime regime = rate_regime(r.mies);
  const PanelValues v =
      panel_values(period_totals(*ryczal_s), context_rates(s.suite), s.params.ryc_zprzegl, regime);
  xtarnvik::K_BOLD(ctx, -1, 38);
  const PanelLayout layout = panel_layout(regime, column_order(s.suite));
  auto put = [&](int row, int col, const core::Decimal& value) {
    xtarnvik::SAY(ctx, row, col, xtarnvik::E_TRANSFOR(value, r.pictur));
  };
  for (const PanelLine& line : layout.lines) {
    if (!line.column) continue;
    const size_t k = size_t(*line.column);
    put(line.row, 12, v.revenue[k]);
    put(line.row, 32, v.deductions[k]);
    put(line.row, 63, v.tax[k]);
  }
  put(layout.totals_row, 12, v.revenue_total);
  put(layout.totals_row, 32, v.deductions_total);
  put(layout.totals_row, 63, v.tax_total);
  put(layout.last_row, 32, v.deduction_from_tax);
  put(layout.last_row, 63, v.tax_after_deductions);
  xtarnvik::K_SET_ZESTAW(ctx, previous);
}

}  // namespace reg
