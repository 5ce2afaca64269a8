#pragma once
// The stages of a checkout meet through these interfaces: pricing steps, the payment
// processor, the finalizer that stores the sale, the hooks run after it, the terminal
// authorizers, and the read side the till and reports use. Records come in by const reference
// and go out by value. Payment stages take the request's CancelToken because they may wait on a
// terminal for a long time; storing a sale and the hooks after it are never cut short.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/checkout/cancel.h"
#include "core/checkout/records.h"
#include "domain/enums.h"
#include "domain/sales.h"

namespace pos::checkout {

// One pricing step: gives the command the next stage receives (cart repriced, promotions
// added).
class PricingExtension {
 public:
  virtual ~PricingExtension() = default;
  virtual pos::Result<Command> Apply(const Command& command) = 0;
};

class PaymentProcessor {
 public:
  virtual ~PaymentProcessor() = default;
  virtual pos::Result<PaymentResult> Process(const CancelToken& cancel, const Command& command) = 0;
  // Whether this till can take payments of `method` at all (charge them on their terminal, or
  // record them): asked for every row before anything is charged, and by the screens that offer
  // methods. A processor that takes every method accepts.
  virtual Status CheckMethod(std::string_view /*method*/) const { return Ok(); }
  // Whether this row can be taken as it stands: CheckMethod, and its amount as its terminal
  // takes it. Asked for every row before the first terminal is asked.
  virtual Status CheckRow(const PaymentInput& row) const { return CheckMethod(row.method); }
  // Told when the sale of `result` was not stored after Process succeeded: the charges the
  // terminals made for it will be settled by no sale.
  virtual void SaleNotStored(const PaymentResult& /*result*/) {}
};

// Stores the sale (folio, header, lines, payments, promotions).
class Finalizer {
 public:
  virtual ~Finalizer() = default;
  virtual pos::Result<Result> FinalizeCheckout(const FinalizeRequest& request) = 0;
  // Asked before anything is charged, with the payments as entered (and their change): the
  // refusal FinalizeCheckout would give the sale for its own data, so that no card is charged
  // for a sale that is then refused. A finalizer without such refusals accepts.
  virtual Status CheckSale(const FinalizeRequest& /*request*/) { return Ok(); }
};

// Runs after the sale is stored; an error is reported and never undoes the sale.
class PostCheckoutHook {
 public:
  virtual ~PostCheckoutHook() = default;
  virtual Status AfterCheckout(const FinalizeRequest& request, const Result& result) = 0;
};

class PaymentAuthorizer {
 public:
  virtual ~PaymentAuthorizer() = default;
  virtual pos::Result<AuthorizationResult> Authorize(const CancelToken& cancel,
                                                     const AuthorizationRequest& request) = 0;
  // The terminal kind served: "transbank", "mpago" or "mpago_qr".
  virtual domain::PaymentTerminal Terminal() const = 0;
};

// The sales and folio figures the till and the reports read.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual FolioInfoResult FolioInfo() = 0;
  virtual pos::Result<std::vector<domain::Sale>> GetRecentSales(int64_t limit) = 0;
  virtual pos::Result<domain::Sale> GetSale(const std::string& sale_id) = 0;
  virtual pos::Result<std::vector<domain::Sale>> GetSalesByShift(const std::string& shift_id) = 0;
  virtual pos::Result<std::vector<domain::Sale>> ListSales(const domain::SaleFilter& filter) = 0;
  // 0 when there is no folio range.
  virtual int64_t PeekNextFolio() = 0;
};

// The whole checkout: price, charge, store, run the hooks.
class Service : public Reader {
 public:
  virtual pos::Result<Result> Checkout(const CancelToken& cancel, const Command& command) = 0;
  // Whether a payment of `method` can be taken on this till (an active method whose terminal,
  // if it has one, is configured here): the forms offer only those.
  virtual Status CheckPaymentMethod(std::string_view /*method*/) { return Ok(); }
};

}  // namespace pos::checkout
