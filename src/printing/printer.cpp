/*
 * Works out what a print job needs from the configuration (paper width, texts, printer names,
 * command bytes) and sends the customer receipt. The rules sit in free functions that accept a
 * null configuration, so several of them can be applied to one snapshot. The Printer members fetch
 * a snapshot and delegate to those functions. For a receipt, the laid-out text goes through
 * JobFor, which encodes it and adds the cut, and the result goes to the backend under the name the
 * printer rule picks.
 */
#include "printing/printer.h"

#include <fmt/core.h>

#include "base/text.h"
#include "config/server_url.h"
#include "domain/receipt_amounts.h"
#include "domain/receipt_path.h"
#include "printing/code_page.h"
#include "printing/escpos_commands.h"

namespace pos::printing {

namespace {

std::string Trimmed(std::string_view s) {
  return text::Trim(s);
}

}  // namespace

// The thresholds are tested from widest to narrowest, so 80 gives 48, 76 gives 42 and 58 gives 32.
// A width of zero or below also ends at 32, while a null configuration gets 48.
int PaperColumnsFor(const config::Config* cfg) {
  if (!cfg) return 48;
  int64_t mm = cfg->printing.paper_width_mm;
  if (mm >= 80) return 48;
  if (mm >= 72) return 42;
  return 32;
}

// Follows the configured document type only. FormatReceiptFor titles a receipt from the type its
// sale was made as, so the two can differ after the setting changes.
std::string DocumentTitleFor(const config::Config* cfg) {
  return domain::DocumentTitle(cfg ? cfg->dte.tipo_dte : domain::kDocTypeBoleta);
}

std::string SIIOfficeFor(const config::Config* cfg) {
  if (!cfg) return "";
  // The configured office wins and is used as written, apart from trimming. Otherwise a branch
  // named "Centro" yields "S.I.I. - Centro", and when both are blank the result is empty.
  if (std::string office = Trimmed(cfg->dte.sii_office); !office.empty()) return office;
  if (std::string branch = Trimmed(cfg->branch.name); !branch.empty()) return "S.I.I. - " + branch;
  return "";
}

std::string ThankYouMessageFor(const config::Config* cfg) {
  if (cfg) {
    if (std::string msg = Trimmed(cfg->printing.thank_you_message); !msg.empty()) return msg;
  }
  return "¡Gracias por su compra!";
}

std::string ReceiptURLFor(const config::Config* cfg, std::string_view sale_id) {
  if (!cfg || sale_id.empty()) return "";
  std::string host = Trimmed(cfg->server.host);
  std::string path = domain::ReceiptPath(sale_id);
  // A host that carries its own scheme is taken as a complete base, so server.port is not added to
  // it. Trailing slashes go because the path brings its own leading one.
  if (host.starts_with("http://") || host.starts_with("https://")) {
    while (host.ends_with('/')) host.pop_back();
    return host + path;
  }
  int64_t port = cfg->server.port > 0 ? cfg->server.port : 3500;
  return config::LocalServerURLs(host, port).front() + path;
}

std::string ReceiptPrinterNameFor(const config::Config* cfg) {
  if (!cfg) return "";
  const auto& p = cfg->printing;
  // Either mode is enough to prefer dnf_printer, but an empty one falls through to
  // receipt_printer, so turning a mode on does not by itself leave receipts without a printer.
  if ((cfg->dte.dnf_enabled || cfg->dte.enabled) && !p.dnf_printer.empty()) return p.dnf_printer;
  return p.receipt_printer;
}

std::string KitchenPrinterNameFor(const config::Config* cfg) {
  if (!cfg) return "";
  const auto& p = cfg->printing;
  // Trimming only decides whether the kitchen printer counts as set. The name is returned as
  // configured, and the spooler backend normalises it later.
  return text::TrimSpace(p.kitchen_printer).empty() ? p.receipt_printer : p.kitchen_printer;
}

// A command of nothing but blanks counts as unset and gives the default. Whether the text is valid
// hex is not checked here but where ParseHexCmd is called.
std::string EffectivePaperCutCmdFor(const config::Config* cfg) {
  if (cfg && !text::TrimSpace(cfg->printing.paper_cut_cmd).empty()) {
    return cfg->printing.paper_cut_cmd;
  }
  return kDefaultPaperCutCmd;
}

std::string EffectiveCashDrawerCmdFor(const config::Config* cfg) {
  if (cfg && !text::TrimSpace(cfg->printing.cash_drawer_cmd).empty()) {
    return cfg->printing.cash_drawer_cmd;
  }
  return kDefaultCashDrawerCmd;
}

std::string PaperCutSequenceFor(const config::Config* cfg) {
  // Needed because the command lookup below would supply the default cut even for a null
  // configuration.
  if (!cfg) return "";
  auto bytes = ParseHexCmd(EffectivePaperCutCmdFor(cfg));
  // Bad hex becomes an empty sequence, so the document still prints, only uncut. PrintPaperCut
  // parses the command itself in order to report that error.
  return bytes ? *bytes : "";
}

std::string JobFor(const config::Config* cfg, std::string_view laid_out) {
  // The cut is appended after encoding because its bytes are printer commands, not text, and must
  // not pass through the character conversion.
  return EncodeForPrinter(laid_out, cfg ? std::string_view(cfg->printing.encoding) : "") +
         PaperCutSequenceFor(cfg);
}

int Printer::PaperColumns() const {
  // The local shared_ptr keeps this snapshot alive while the raw pointer is in use, even if the
  // source switches to another configuration meanwhile. The other members rely on the same
  // pattern.
  auto cfg = Config();
  return PaperColumnsFor(cfg.get());
}

std::string Printer::DocumentTitle() const {
  auto cfg = Config();
  return DocumentTitleFor(cfg.get());
}

std::string Printer::SIIOffice() const {
  auto cfg = Config();
  return SIIOfficeFor(cfg.get());
}

std::string Printer::ThankYouMessage() const {
  auto cfg = Config();
  return ThankYouMessageFor(cfg.get());
}

std::string Printer::ReceiptURL(std::string_view sale_id) const {
  auto cfg = Config();
  return ReceiptURLFor(cfg.get(), sale_id);
}

std::string Printer::ReceiptPrinterName() const {
  auto cfg = Config();
  return ReceiptPrinterNameFor(cfg.get());
}

std::string Printer::EffectivePaperCutCmd() const {
  auto cfg = Config();
  return EffectivePaperCutCmdFor(cfg.get());
}

std::string Printer::EffectiveCashDrawerCmd() const {
  auto cfg = Config();
  return EffectiveCashDrawerCmdFor(cfg.get());
}

std::string Printer::PaperCutSequence() const {
  auto cfg = Config();
  return PaperCutSequenceFor(cfg.get());
}

Result<std::string> Printer::DnfPDF417ESCPos() const {
  auto cfg = Config();
  return DnfPDF417ESCPosFor(cfg.get());
}

void Printer::WriteDNFFooter(std::string& out, int w) const {
  auto cfg = Config();
  WriteDNFFooterFor(cfg.get(), out, w);
}

std::string Printer::FormatReceipt(const ReceiptData& data) const {
  auto cfg = Config();
  return FormatReceiptFor(cfg.get(), data);
}

Status Printer::PrintReceipt(const ReceiptData& data) const {
  // One snapshot for the whole job: the printer, the layout and the cut agree.
  auto cfg = Config();
  // The null test comes first because the later conditions and calls read through cfg. Disabled
  // printing counts as success, so a sale is not reported as failed for lack of a ticket.
  if (!cfg || !cfg->printing.enabled || !backend_) return Ok();
  std::string doc = JobFor(cfg.get(), FormatReceiptFor(cfg.get(), data));
  return backend_->PrintRaw(ReceiptPrinterNameFor(cfg.get()), doc);
}

}  // namespace pos::printing
