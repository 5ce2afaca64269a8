#pragma once
// The post-checkout hooks that print: the card vouchers, the receipt with the drawer pulse,
// and the kitchen order. They run after the sale is stored; an error they return is only
// reported by the chain, so a printer never undoes or blocks a sale. They keep no state and
// read the live configuration at every sale.
#include <memory>

#include "core/checkout/boleta_folios.h"
#include "core/checkout/ports.h"
#include "domain/repositories.h"
#include "printing/printer.h"

namespace pos::printing {

// Each constructor builds a Printer over ResolveRawPrinter() when no printer is given and a
// configuration source is.

// Null when there is no configuration source or still no printer.
std::shared_ptr<checkout::PostCheckoutHook> NewVoucherPostCheckoutHook(
    ConfigSource cfg, std::shared_ptr<const VoucherPrinter> printer);
// Always a hook; one without configuration or printer does nothing. `cashiers` may be null.
// `folios`, when given, holds the boleta numbers the tax-document hook put before this one.
std::shared_ptr<checkout::PostCheckoutHook> NewReceiptPostCheckoutHook(
    ConfigSource cfg, std::shared_ptr<domain::CashierRepository> cashiers,
    std::shared_ptr<const ReceiptPrinter> printer,
    std::shared_ptr<checkout::BoletaFolios> folios = nullptr);
// Null when both the configuration source and the printer are missing.
std::shared_ptr<checkout::PostCheckoutHook> NewComandaPostCheckoutHook(
    ConfigSource cfg, std::shared_ptr<const ComandaPrinter> printer);

class VoucherPostCheckoutHook final : public checkout::PostCheckoutHook {
 public:
  VoucherPostCheckoutHook(ConfigSource cfg, std::shared_ptr<const VoucherPrinter> printer)
      : cfg_(std::move(cfg)), printer_(std::move(printer)) {}
  // Each payment with voucher lines, in order; stops at the first failure with
  // "print voucher: %w".
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

 private:
  ConfigSource cfg_;
  std::shared_ptr<const VoucherPrinter> printer_;
};

class ReceiptPostCheckoutHook final : public checkout::PostCheckoutHook {
 public:
  ReceiptPostCheckoutHook(ConfigSource cfg, std::shared_ptr<domain::CashierRepository> cashiers,
                          std::shared_ptr<const ReceiptPrinter> printer,
                          std::shared_ptr<checkout::BoletaFolios> folios = nullptr)
      : cfg_(std::move(cfg)),
        cashiers_(std::move(cashiers)),
        printer_(std::move(printer)),
        folios_(std::move(folios)) {}
  // The receipt, then the drawer pulse when a payment was cash and the receipt printed. A
  // failed receipt is returned unchanged; a failed pulse is only logged.
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

 private:
  ConfigSource cfg_;
  std::shared_ptr<domain::CashierRepository> cashiers_;
  std::shared_ptr<const ReceiptPrinter> printer_;
  std::shared_ptr<checkout::BoletaFolios> folios_;
};

class ComandaPostCheckoutHook final : public checkout::PostCheckoutHook {
 public:
  ComandaPostCheckoutHook(ConfigSource cfg, std::shared_ptr<const ComandaPrinter> printer)
      : cfg_(std::move(cfg)), printer_(std::move(printer)) {}
  // Every line of the sale, whatever its product; nothing for a sale without lines.
  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

 private:
  ConfigSource cfg_;
  std::shared_ptr<const ComandaPrinter> printer_;
};

}  // namespace pos::printing
