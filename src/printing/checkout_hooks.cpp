#include "printing/checkout_hooks.h"

#include "base/log.h"
#include "core/checkout/tender.h"
#include "domain/enums.h"

namespace pos::printing {

namespace {

std::shared_ptr<const Printer> DefaultPrinter(const ConfigSource& cfg) {
  if (!cfg) return nullptr;
  return std::make_shared<Printer>(cfg, ResolveRawPrinter());
}

std::string VoucherTitle(std::string_view method) {
  if (method == domain::kPaymentMethodDebit) return "VOUCHER DEBITO";
  if (method == domain::kPaymentMethodCredit) return "VOUCHER CREDITO";
  return "VOUCHER";
}

std::string SaleCashier(const checkout::FinalizeRequest& request, const domain::Sale& sale) {
  return sale.cashier_id.empty() ? request.command.cashier_id : sale.cashier_id;
}

Time OrNow(const Time& t) {
  return t.IsZero() ? Time::Now() : t;
}

}  // namespace

std::shared_ptr<checkout::PostCheckoutHook> NewVoucherPostCheckoutHook(
    ConfigSource cfg, std::shared_ptr<const VoucherPrinter> printer) {
  if (!printer) printer = DefaultPrinter(cfg);
  if (!cfg || !printer) return nullptr;
  return std::make_shared<VoucherPostCheckoutHook>(std::move(cfg), std::move(printer));
}

std::shared_ptr<checkout::PostCheckoutHook> NewReceiptPostCheckoutHook(
    ConfigSource cfg, std::shared_ptr<domain::CashierRepository> cashiers,
    std::shared_ptr<const ReceiptPrinter> printer, std::shared_ptr<checkout::BoletaFolios> folios) {
  if (!printer) printer = DefaultPrinter(cfg);
  return std::make_shared<ReceiptPostCheckoutHook>(std::move(cfg), std::move(cashiers),
                                                   std::move(printer), std::move(folios));
}

std::shared_ptr<checkout::PostCheckoutHook> NewComandaPostCheckoutHook(
    ConfigSource cfg, std::shared_ptr<const ComandaPrinter> printer) {
  if (!printer) printer = DefaultPrinter(cfg);
  if (!cfg && !printer) return nullptr;
  return std::make_shared<ComandaPostCheckoutHook>(std::move(cfg), std::move(printer));
}

Status VoucherPostCheckoutHook::AfterCheckout(const checkout::FinalizeRequest& request,
                                              const checkout::Result&) {
  if (!printer_) return Ok();
  for (const auto& p : request.payment_result.payments) {
    if (p.voucher.empty()) continue;
    if (auto st = printer_->PrintVoucher(VoucherData{VoucherTitle(p.method), p.voucher}); !st) {
      return Fail("print voucher", st.error());
    }
  }
  return Ok();
}

Status ReceiptPostCheckoutHook::AfterCheckout(const checkout::FinalizeRequest& request,
                                              const checkout::Result& result) {
  // Taken first, so that a sale whose receipt does not print leaves nothing behind.
  const int64_t boleta_folio = folios_ ? folios_->Take(result.sale.id) : 0;
  auto cfg = cfg_ ? cfg_() : nullptr;
  if (!cfg || !printer_) return Ok();
  const domain::Sale& sale = result.sale;

  std::string cashier_name = SaleCashier(request, sale);
  if (cashiers_ && !request.command.cashier_id.empty()) {
    // A failed look-up leaves the identifier as the name: the receipt still prints.
    auto cashier = cashiers_->GetByID(request.command.cashier_id);
    if (cashier && !cashier->name.empty()) cashier_name = cashier->name;
  }

  ReceiptData data;
  data.company = cfg->company;
  data.branch = cfg->branch;
  data.terminal = cfg->terminal;
  data.sale = &sale;
  data.cashier_name = std::move(cashier_name);
  data.boleta_folio = boleta_folio;
  bool cash = false;
  const Time paid_at = OrNow(sale.created_at);
  for (const auto& p : request.payment_result.payments) {
    domain::Payment payment;
    payment.sale_id = sale.id;
    payment.method = p.method;
    payment.amount = p.amount;
    payment.reference = p.reference;
    payment.change_given = p.change_given;
    payment.created_at = paid_at;
    data.payments.push_back(std::move(payment));
    // The drawer opens for cash received, never for a card or transfer sale.
    cash = cash || (checkout::IsCashPayment(p.method) && p.amount.IsPositive());
  }

  if (auto st = printer_->PrintReceipt(data); !st) return st;
  if (cash) {
    if (auto* drawer = dynamic_cast<const CashDrawerOpener*>(printer_.get())) {
      // The sale and its receipt stand whatever the drawer does; the cause is still logged so
      // that a drawer that never opens (a mistyped command, say) does not go unnoticed.
      if (auto st = drawer->OpenCashDrawer(); !st) {
        log::Printf("Warning: no se pudo abrir el cajón de dinero: {}", st.error().Message());
      }
    }
  }
  return Ok();
}

Status ComandaPostCheckoutHook::AfterCheckout(const checkout::FinalizeRequest& request,
                                              const checkout::Result& result) {
  auto cfg = cfg_ ? cfg_() : nullptr;
  if (!cfg || !printer_ || result.sale.items.empty()) return Ok();
  const domain::Sale& sale = result.sale;
  CommandaData data;
  data.order_number = sale.folio_number;
  data.items = sale.items;
  data.terminal = cfg->terminal.name;
  data.cashier = SaleCashier(request, sale);
  data.created_at = OrNow(sale.created_at);
  data.notes = sale.notes;
  return printer_->PrintComanda(data);
}

}  // namespace pos::printing
