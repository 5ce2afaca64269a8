// What the shifts, folios, settings and update sections show.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>

#include "base/text.h"
#include "domain/status_labels.h"
#include "folio/store.h"
#include "handler/common/screen/answers.h"
#include "handler/console/admin/admin_handler.h"
#include "handler/console/system/system_screen.h"
#include "platform/update/manager.h"
#include "printing/code_page.h"
#include "service/admin/admin_service.h"

namespace pos::handler::admin {

namespace {

// "dd/mm/yyyy hh:mm" in the till's zone, as the shift table shows times.
std::string ShiftTime(const Time& t) {
  // The zero time stands for "not set" and shows as blank. Padding keeps the columns even: the 5th
  // of March at 9:07 starts "05/03/" and ends "09:07".
  if (t.IsZero()) return "";
  const Civil c = t.Local().ToCivil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

// "yyyy-mm-dd hh:mm" in the till's zone; "" for the zero time.
std::string DateTime(const Time& t) {
  if (t.IsZero()) return "";
  const Civil c = t.Local().ToCivil();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

view::Model PrinterModel(const printing::PrinterInfo& p) {
  return {{"Name", p.name},          {"PortName", p.port_name},      {"IsDefault", p.is_default},
          {"IsUSB", p.is_usb},       {"IsNetwork", p.is_network},    {"IsShared", p.is_shared},
          {"IsPaused", p.is_paused}, {"IsRejecting", p.is_rejecting}};
}

// The printer's character sets; a blank or unknown setting prints UTF-8.
view::Model EncodingChoices(std::string_view current) {
  // The values must be lower case, since they are compared with the lowered setting.
  const std::pair<std::string_view, std::string_view> choices[] = {
      {"utf-8", "UTF-8 (impresoras que lo aceptan)"},
      {"cp858", "PC858 (Europa occidental con €)"},
      {"cp850", "PC850 (Europa occidental)"},
      {"cp437", "PC437 (EE. UU.)"},
      {"cp1252", "Windows-1252"},
  };
  // " CP858 " selects "cp858". Exactly one entry ends up selected only while this list and
  // IsKnownEncoding agree: an encoding known there but absent here would leave the list with no
  // selection.
  std::string selected = text::AsciiLower(text::TrimSpace(current));
  if (!printing::IsKnownEncoding(selected)) selected = printing::kEncodingUTF8;
  view::Model list = view::Model::array();
  for (const auto& [value, label] : choices) {
    list.push_back({{"Value", value}, {"Label", label}, {"Selected", value == selected}});
  }
  return list;
}

}  // namespace

// Loads the shifts and cashiers, then builds one display row per shift. Without an admin service,
// or when the shift list cannot be read, the same three keys are still set, with no rows.
void SystemScreen::FillShifts(const server::Request&, view::Model& data) const {
  std::vector<domain::Shift> shifts;
  std::vector<domain::Cashier> cashiers;
  // Tells an empty cashier table from one that could not be read; the two lead to different names
  // in the rows.
  bool cashiers_read = false;
  if (deps_.admin) {
    if (auto list = deps_.admin->ListShifts()) shifts = std::move(*list);
    // Has to come before the loop below, because the rows copy their figures out of this list.
    if (deps_.show_open_figures) deps_.show_open_figures(shifts);
    if (auto list = deps_.admin->ListCashiers()) {
      cashiers = std::move(*list);
      cashiers_read = true;
    }
  }
  // Must start as an object: value() throws on a null JSON value, which is what a
  // default-constructed model would be when there are no cashiers.
  view::Model cashier_map = view::Model::object();
  for (const domain::Cashier& c : cashiers) {
    // Inactive cashiers are left out on purpose of the lookup, so their shifts fall through to the
    // removed label.
    if (c.is_active) cashier_map[c.id] = c.name;
  }
  // A cashier no longer stored, or deactivated (the console's delete only switches her off), is
  // marked so; an unreadable table leaves the bare id.
  auto cashier_name = [&](const std::string& id) {
    return cashier_map.value(id, cashiers_read ? domain::RemovedCashierLabel(id) : id);
  };

  view::Model diff_map = view::Model::object();
  view::Model rows = view::Model::array();
  for (const domain::Shift& s : shifts) {
    // Decides which report the row links to and whether it gets a cash difference.
    const bool closed = s.status == domain::kShiftStatusClosed;
    view::Model row = {
        {"ID", s.id},
        {"Status", s.status},
        {"IsClosed", closed},
        {"CashierName", cashier_name(s.cashier_id)},
        {"OpenedAt", ShiftTime(s.opened_at)},
        {"ClosedAt", s.closed_at ? ShiftTime(*s.closed_at) : std::string()},
        {"OpeningCash", s.opening_cash.Value()},
        {"TotalSales", s.total_sales.Value()},
        {"TotalTransactions", s.total_transactions},
        {"ExpectedCash", s.expected_cash.Value()},
        {"ClosingCash", s.closing_cash.Value()},
        // A closed shift's report is its Z; an open one's, its X of the figures so far.
        {"ReportURL", closed ? screen::Target("/shift/report/" + s.id, {{"kind", "z"}})
                             : screen::Target("/shift/report/" + s.id, {})},
        {"EmailURL", screen::Target("/shift/report/" + s.id + "/email", {{"kind", "z"}})},
    };
    if (closed) {
      // Counted cash less expected cash, so a shortage is negative: 48000 counted against 50000
      // expected gives -2000. When CheckedSub yields no value, a default Amount takes its place.
      const money::Amount diff =
          s.closing_cash.CheckedSub(s.expected_cash).value_or(money::Amount());
      // The difference is stored twice, here by shift id and in the row itself. Open shifts appear
      // in neither, so a reader must allow for the missing key.
      diff_map[s.id] = diff.Value();
      row["Diff"] = {{"Value", diff.Value()}, {"Negative", diff.IsNegative()}};
    }
    rows.push_back(std::move(row));
  }
  // The moves wait until the loop is over, because cashier_name reads cashier_map by reference for
  // each row.
  data["Shifts"] = std::move(rows);
  data["CashierMap"] = std::move(cashier_map);
  data["DiffMap"] = std::move(diff_map);
}

void SystemScreen::FillFolios(const server::Request&, view::Model& data) const {
  // Without a folio store only this flag is set; none of the other folio keys exist in that case.
  if (!deps_.folios) {
    data["FolioUnavailable"] = true;
    return;
  }
  // The remaining, total and alert figures all come from this one copy, so they agree with each
  // other. The next folio is read by a separate call and may already reflect a later moment.
  const folio::CAF caf = deps_.folios->Snapshot();
  const int64_t next = deps_.folios->PeekNext();
  data["CAF"] = {{"FechaCarga", caf.fecha_carga},
                 {"FolioInicial", caf.folio_inicial},
                 {"FolioFinal", caf.folio_final},
                 {"FolioActual", caf.folio_actual},
                 {"UltimaActualizacion", caf.ultima_actualizacion},
                 {"AlertaFoliosPct", caf.alerta_folios_pct}};
  data["FolioRemaining"] = caf.Remaining();
  data["FolioRemainingPct"] = caf.RemainingPct();
  data["FolioTotal"] = caf.Total();
  data["FolioNext"] = next;
  data["FolioAlert"] = caf.AlertTriggered();
  // PeekNext's 0 is read as "no folio left to hand out".
  data["FolioExhausted"] = next == 0;
}

void SystemScreen::FillSettings(const server::Request&, view::Model& data) const {
  // Keeps the record alive while `c` refers to it, even if a save replaces the current
  // configuration meanwhile.
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  // Two settings become pairs of flags below, with exactly one true in each. A lookup mode other
  // than "prefix", a blank one included, shows as PLU, and a document type other than 41 shows as
  // 39.
  const config::Config& c = *cfg;
  // Only what the form edits or shows; no credential of the configuration.
  data["Settings"] = {
      {"Scale",
       {{"Enabled", c.scale.enabled},
        {"Prefix", c.scale.prefix},
        {"TotalLength", c.scale.total_length},
        {"PLUStart", c.scale.plu_start},
        {"PLULength", c.scale.plu_length},
        {"WeightStart", c.scale.weight_start},
        {"WeightLength", c.scale.weight_length},
        {"WeightDivisor", c.scale.weight_divisor},
        {"LookupPLU", c.scale.lookup_mode != "prefix"},
        {"LookupPrefix", c.scale.lookup_mode == "prefix"},
        {"StripPLUZeros", c.scale.strip_plu_zeros}}},
      {"Printing",
       {{"ReceiptPrinter", c.printing.receipt_printer},
        {"DNFPrinter", c.printing.dnf_printer},
        {"KitchenPrinter", c.printing.kitchen_printer},
        {"PaperWidthMM", c.printing.paper_width_mm},
        {"CashDrawerCmd", c.printing.cash_drawer_cmd},
        {"PaperCutCmd", c.printing.paper_cut_cmd},
        {"ThankYouMessage", c.printing.thank_you_message},
        {"Enabled", c.printing.enabled},
        {"Encodings", EncodingChoices(c.printing.encoding)}}},
      {"Keyboard",
       {{"NumericEnabled", c.keyboard.numeric_enabled}, {"TextEnabled", c.keyboard.text_enabled}}},
      {"DTE",
       {{"Enabled", c.dte.enabled},
        {"DNFEnabled", c.dte.dnf_enabled},
        {"Tipo39", c.dte.tipo_dte != 41},
        {"Tipo41", c.dte.tipo_dte == 41},
        {"ResNro", c.dte.res_nro},
        {"ResFecha", c.dte.res_fecha},
        {"SIIOffice", c.dte.sii_office}}},
      {"Company",
       {{"Name", c.company.name},
        {"TaxID", c.company.tax_id},
        {"AddressLine1", c.company.address_line_1},
        {"AddressLine2", c.company.address_line_2},
        {"Giro", c.company.giro},
        {"BranchAddress", c.company.branch_address}}},
      {"NotifyRecipients", RecipientsText(c)},
  };
  // A supplied list_printers replaces the system's own listing. The explicit Result type gives
  // both branches of the conditional the same type.
  auto printers = deps_.list_printers
                      ? deps_.list_printers()
                      : Result<std::vector<printing::PrinterInfo>>(printing::ListPrinters());
  if (printers) {
    view::Model list = view::Model::array();
    for (const printing::PrinterInfo& p : *printers) list.push_back(PrinterModel(p));
    // Read before the list is moved on the next line; afterwards it would count as empty.
    data["HasSystemPrinters"] = !list.empty();
    data["SystemPrinters"] = std::move(list);
  } else {
    // A failed listing costs only the printer choices: the settings above stay in place, and the
    // two printer keys are left unset.
    data["SystemPrintersError"] = printers.error().Message();
  }
}

// Build details and update settings are filled in every case; UpdateStatus exists only when there
// is an updater.
void SystemScreen::FillUpdate(const server::Request&, view::Model& data) const {
  data["Build"] = {{"Version", deps_.build.version},
                   {"Commit", deps_.build.commit},
                   {"BuildDate", deps_.build.build_date},
                   {"Channel", deps_.build.channel}};
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  data["UpdateConfig"] = {{"Enabled", cfg->update.enabled},
                          {"ManifestURL", cfg->update.manifest_url},
                          {"CheckIntervalHours", cfg->update.check_interval_hours}};
  if (!deps_.updater) return;
  // A single status copy feeds every field, so the flags cannot contradict each other through a
  // check finishing in between.
  const update::Status st = deps_.updater->GetStatus();
  // "Current" needs a check to have taken place with nothing available and nothing applied. Before
  // the first check LastCheck is blank and Current is false, so an unchecked till does not claim
  // to be up to date.
  data["UpdateStatus"] = {{"CurrentVersion", st.current_version},
                          {"LastCheck", DateTime(st.last_check)},
                          {"LatestVersion", st.latest_version},
                          {"PublishedAt", st.published_at},
                          {"Available", st.available},
                          {"LastError", st.last_error},
                          {"Applied", st.applied},
                          {"Current", !st.applied && !st.available && !st.last_check.IsZero()}};
}

// Registers the four fill methods as console sections. The first registration that fails ends the
// sequence, and its status is returned.
Status SystemScreen::AddSections(AdminHandler& console) {
  // Wraps a member function pointer in a callback. The callback holds a bare `this`, so this
  // screen must outlive the console's use of its sections.
  auto bind = [this](void (SystemScreen::*fill)(const server::Request&, view::Model&) const) {
    return [this, fill](const server::Request& r, view::Model& data) { (this->*fill)(r, data); };
  };
  if (auto st = console.AddSection("shifts", bind(&SystemScreen::FillShifts)); !st) return st;
  if (auto st = console.AddSection("folios", bind(&SystemScreen::FillFolios)); !st) return st;
  if (auto st = console.AddSection("settings", bind(&SystemScreen::FillSettings)); !st) return st;
  return console.AddSection("update", bind(&SystemScreen::FillUpdate));
}

}  // namespace pos::handler::admin
