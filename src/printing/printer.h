#pragma once
// The customer receipt ("boleta") laid out as fixed-width text for an ESC/POS thermal printer
// and sent as one raw job. The configuration is read afresh at every call, so a change saved by
// the settings screen applies to the next ticket; the Printer keeps no state of its own and may
// be used by several threads at once. Laying out never fails: a broken stamp picture or cut
// command only drops that part.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "domain/sales.h"
#include "printing/documents.h"
#include "printing/raw_printer.h"

namespace pos::printing {

// The live configuration; returning null means "no configuration" (layouts use their
// defaults, sending does nothing).
using ConfigSource = std::function<std::shared_ptr<const config::Config>()>;

struct ReceiptData {
  config::CompanyConfig company;
  config::BranchConfig branch;
  config::TerminalConfig terminal;
  const domain::Sale* sale = nullptr;     // the stored sale; none lays out an empty one
  std::string cashier_name;               // carried for later layouts; the receipt shows no cashier
  std::vector<domain::Payment> payments;  // what the receipt shows, not the sale's own list
  std::vector<std::vector<std::string>> vouchers;  // printed as documents of their own
  // In electronic-boleta mode, the folio the tax-document service gave this sale's boleta; 0
  // while it has none (the service did not answer or refused).
  int64_t boleta_folio = 0;
};

class ReceiptPrinter {
 public:
  virtual ~ReceiptPrinter() = default;
  virtual Status PrintReceipt(const ReceiptData& data) const = 0;
};

class Printer final : public ReceiptPrinter,
                      public VoucherPrinter,
                      public ComandaPrinter,
                      public CashDrawerOpener {
 public:
  Printer(ConfigSource cfg, std::shared_ptr<RawPrinter> backend)
      : cfg_(std::move(cfg)), backend_(std::move(backend)) {}

  std::string FormatReceipt(const ReceiptData& data) const;
  // With printing enabled: the receipt and the paper cut in one job to the receipt's printer,
  // returning the backend's error unchanged. Otherwise nothing is sent and nothing fails.
  Status PrintReceipt(const ReceiptData& data) const override;

  std::string FormatComanda(const CommandaData& data) const;
  std::string FormatVoucher(const VoucherData& data) const;
  std::string FormatShiftReport(const ShiftReportData& data) const;
  // Each with printing enabled: the document and the paper cut in one job, returning the
  // backend's error unchanged. The kitchen order goes to kitchen_printer (else
  // receipt_printer), the voucher to receipt_printer (nothing for a voucher without lines), the
  // shift report to the receipt's printer.
  Status PrintComanda(const CommandaData& data) const override;
  Status PrintVoucher(const VoucherData& data) const override;
  Status PrintShiftReport(const ShiftReportData& data) const;
  // The drawer pulse, respectively the cut alone, to receipt_printer; nothing is appended.
  // Errors: "cash drawer: secuencia hex inválida: %w", "paper cut: secuencia hex inválida: %w",
  // or the backend's.
  Status OpenCashDrawer() const override;
  Status PrintPaperCut() const;

  // 48 columns from 80 mm (and without configuration), 42 from 72 to 79 mm, else 32.
  int PaperColumns() const;
  std::string DocumentTitle() const;
  std::string SIIOffice() const;
  std::string ThankYouMessage() const;
  // "" without configuration or sale id; see ReceiptURLFor.
  std::string ReceiptURL(std::string_view sale_id) const;
  // dnf_printer when non-fiscal or tax documents are on and it is set; else receipt_printer.
  std::string ReceiptPrinterName() const;
  std::string EffectivePaperCutCmd() const;
  std::string EffectiveCashDrawerCmd() const;
  // The cut bytes, empty without configuration or when the command is not valid hex.
  std::string PaperCutSequence() const;
  // ESC a 1, the stamp's raster image (576 dots wide at most from 80 mm, else 384), LF, ESC a 0.
  Result<std::string> DnfPDF417ESCPos() const;
  // The stamp image and the resolution lines of non-fiscal documents.
  void WriteDNFFooter(std::string& out, int w) const;

 private:
  std::shared_ptr<const config::Config> Config() const { return cfg_ ? cfg_() : nullptr; }

  ConfigSource cfg_;
  std::shared_ptr<RawPrinter> backend_;
};

// Pure forms of the rules above, on a given configuration (null: none).
int PaperColumnsFor(const config::Config* cfg);
std::string DocumentTitleFor(const config::Config* cfg);
std::string SIIOfficeFor(const config::Config* cfg);
std::string ThankYouMessageFor(const config::Config* cfg);
// server.host beginning with http:// or https:// is the base (trailing "/" removed); any other
// host, blank and "0.0.0.0" included, takes the address the start-up banner shows for it, with
// port 3500 when the port is 0 or less. Then "/pos/receipt/" and the id, escaped for a path.
std::string ReceiptURLFor(const config::Config* cfg, std::string_view sale_id);
std::string ReceiptPrinterNameFor(const config::Config* cfg);
std::string PaperCutSequenceFor(const config::Config* cfg);
Result<std::string> DnfPDF417ESCPosFor(const config::Config* cfg);
void WriteDNFFooterFor(const config::Config* cfg, std::string& out, int w);
std::string FormatReceiptFor(const config::Config* cfg, const ReceiptData& data);
std::string FormatComandaFor(const config::Config* cfg, const CommandaData& data);
std::string FormatVoucherFor(const config::Config* cfg, const VoucherData& data);
std::string FormatShiftReportFor(const config::Config* cfg, const ShiftReportData& data);
std::string EffectivePaperCutCmdFor(const config::Config* cfg);
std::string EffectiveCashDrawerCmdFor(const config::Config* cfg);
// A laid-out document as one job: in the configured encoding (code_page.h), then the cut.
std::string JobFor(const config::Config* cfg, std::string_view laid_out);
// kitchen_printer when set, else receipt_printer.
std::string KitchenPrinterNameFor(const config::Config* cfg);

// The address behind the footer's "VERIFIQUE DOCUMENTO: " line.
inline constexpr char kSIIVerifyURL[] = "www.sii.cl";

}  // namespace pos::printing
