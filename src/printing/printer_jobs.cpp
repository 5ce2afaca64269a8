// The sending operations besides the receipt. Each takes one configuration snapshot so that
// the printer chosen, the layout and the cut agree within a job.
#include <memory>

#include "printing/escpos_commands.h"
#include "printing/printer.h"

namespace pos::printing {

namespace {

// A true result also guarantees that cfg is not null, which the senders below rely on when they
// read cfg->printing directly.
bool Enabled(const std::shared_ptr<const config::Config>& cfg) {
  return cfg && cfg->printing.enabled;
}

}  // namespace

std::string Printer::FormatComanda(const CommandaData& data) const {
  auto cfg = Config();
  return FormatComandaFor(cfg.get(), data);
}

std::string Printer::FormatVoucher(const VoucherData& data) const {
  auto cfg = Config();
  return FormatVoucherFor(cfg.get(), data);
}

std::string Printer::FormatShiftReport(const ShiftReportData& data) const {
  auto cfg = Config();
  return FormatShiftReportFor(cfg.get(), data);
}

Status Printer::PrintComanda(const CommandaData& data) const {
  auto cfg = Config();
  if (!Enabled(cfg) || !backend_) return Ok();
  std::string doc = JobFor(cfg.get(), FormatComandaFor(cfg.get(), data));
  return backend_->PrintRaw(KitchenPrinterNameFor(cfg.get()), doc);
}

Status Printer::PrintVoucher(const VoucherData& data) const {
  auto cfg = Config();
  // A voucher without lines must stop here, because JobFor would still append the cut and the
  // printer would act on an empty slip.
  if (!Enabled(cfg) || !backend_ || data.lines.empty()) return Ok();
  std::string doc = JobFor(cfg.get(), FormatVoucherFor(cfg.get(), data));
  // Vouchers name receipt_printer directly, so dnf_printer has no effect on them even when
  // ReceiptPrinterNameFor would choose it for receipts.
  return backend_->PrintRaw(cfg->printing.receipt_printer, doc);
}

Status Printer::PrintShiftReport(const ShiftReportData& data) const {
  auto cfg = Config();
  if (!Enabled(cfg) || !backend_) return Ok();
  std::string doc = JobFor(cfg.get(), FormatShiftReportFor(cfg.get(), data));
  // Goes through the receipt's rule, so with non-fiscal or tax documents on, a configured
  // dnf_printer gets the shift report too.
  return backend_->PrintRaw(ReceiptPrinterNameFor(cfg.get()), doc);
}

Status Printer::OpenCashDrawer() const {
  auto cfg = Config();
  if (!Enabled(cfg) || !backend_) return Ok();
  // The pulse bypasses JobFor: its bytes must reach the printer unconverted, and a cut after it
  // would waste paper each time the drawer opens.
  auto bytes = ParseHexCmd(EffectiveCashDrawerCmdFor(cfg.get()));
  // The command is the whole job here, so bad hex is returned as an error instead of being dropped
  // as it is at the end of a document.
  if (!bytes) return Fail("cash drawer: secuencia hex inválida", bytes.error());
  return backend_->PrintRaw(cfg->printing.receipt_printer, *bytes);
}

Status Printer::PrintPaperCut() const {
  auto cfg = Config();
  if (!Enabled(cfg) || !backend_) return Ok();
  // PaperCutSequenceFor would turn invalid hex into an empty string and hide the cause, so the
  // command is parsed here.
  auto bytes = ParseHexCmd(EffectivePaperCutCmdFor(cfg.get()));
  if (!bytes) return Fail("paper cut: secuencia hex inválida", bytes.error());
  return backend_->PrintRaw(cfg->printing.receipt_printer, *bytes);
}

}  // namespace pos::printing
