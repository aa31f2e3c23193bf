// The suite's transfer order of a tax to the tax office: `INI_ORGPRZEL`,
// `PRZEL_DEKLAR` and `REL_ORGPRZEL`, called in this order while the work
// area `PODATNIK` stands on the person who pays and `SKARBOWY` on that
// person's tax office.
//
// The order is printed through the device layer (file "przelew" on the file
// device) as the Polish transfer form of a tax payment:
//
//   POLECENIE PRZELEWU / WPŁATA GOTÓWKOWA
//   Nazwa odbiorcy:      <tax office name>
//                        <its street and town>
//   Rachunek odbiorcy:   <its bank account, `KONTO`>
//   Kwota:               123.45 zł
//   Słownie:             sto dwadzieścia trzy zł 45/100
//   Nazwa zleceniodawcy: <surname first names>
//                        <street and town>
//   Typ identyfikatora:  N (NIP) or P (PESEL)   Identyfikator: <number>
//   Okres:               24M05 (month), 24K02 (quarter)
//   Symbol formularza:   PPE (the lump-sum tax on recorded revenue)
//   Data:                dd.mm.yyyy
//
// A quarterly taxpayer (`CZY_KWARTAL`) is given the quarter of the month
// passed (its first month, as the register passes it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"

namespace xveldra {

// The amount in Polish words, as transfer forms write it, in the 7-bit
// notation: "sto dwadzies`cia trzy zl` 45/100". Whole zloty in words (from
// "zero" up to the billions), the grosze as two digits over 100. A negative
// amount is written as its absolute value after "minus ".
std::string amount_in_words(const core::Decimal& amount);

// The period of a tax payment as transfer forms write it: two digits of the
// year, "M" and the month, or "K" and the quarter.
std::string payment_period(int year, int month, bool quarterly);

// The lines of one transfer order (7-bit notation or the suite's letters)
// for the person and the tax office on which `PODATNIK` and `SKARBOWY`
// stand. `symbol` nil: "PPE".
std::vector<std::string> transfer_order_lines(xtarnvik::BaseContext& ctx, const SuiteContext& suite,
                                              const core::Decimal& amount, const core::Date& date,
                                              int month, int year,
                                              std::optional<std::string_view> symbol);

// The suite's routines. `PRZEL_DEKLAR`(amount, date, month, year, symbol,
// two_copies, choose_device): `symbol` nil = "PPE"; `two_copies` prints the
// order twice (the original and the payer's copy), each on its own page;
// `choose_device` lets the user choose the device (Esc: nothing is
// printed), otherwise the order goes to the printer. Called outside an
// `INI_ORGPRZEL` .. `REL_ORGPRZEL` pair it shows a message and prints
// nothing.
void INI_ORGPRZEL(xtarnvik::BaseContext& ctx);
void PRZEL_DEKLAR(xtarnvik::BaseContext& ctx, const SuiteContext& suite, const core::Decimal& amount,
                  const core::Date& date, int month, int year,
                  std::optional<std::string_view> symbol, bool two_copies, bool choose_device);
void REL_ORGPRZEL(xtarnvik::BaseContext& ctx);

// The three routines as one service, so that a caller can be given another
// (a test records the calls).
class TransferOrders {
 public:
  virtual ~TransferOrders() = default;
  virtual void INI_ORGPRZEL() = 0;
  virtual void PRZEL_DEKLAR(const core::Decimal& amount, const core::Date& date, int month,
                            int year, std::optional<std::string_view> symbol, bool two_copies,
                            bool choose_device) = 0;
  virtual void REL_ORGPRZEL() = 0;
};

// The suite's own service over the functions above.
class SuiteTransferOrders : public TransferOrders {
 public:
  SuiteTransferOrders(xtarnvik::BaseContext& ctx, const SuiteContext& suite)
      : ctx_(ctx), suite_(suite) {}
  void INI_ORGPRZEL() override { xveldra::INI_ORGPRZEL(ctx_); }
  void PRZEL_DEKLAR(const core::Decimal& amount, const core::Date& date, int month, int year,
                    std::optional<std::string_view> symbol, bool two_copies,
                    bool choose_device) override {
    xveldra::PRZEL_DEKLAR(ctx_, suite_, amount, date, month, year, symbol, two_copies,
                          choose_device);
  }
  void REL_ORGPRZEL() override { xveldra::REL_ORGPRZEL(ctx_); }

 private:
  xtarnvik::BaseContext& ctx_;
  const SuiteContext& suite_;
};

}  // namespace xveldra
