/*
 * Shows the till's sales with their SAP state and posts them to SAP, one by one or several as one
 * document. Fill builds the page's data from the query: the register itself, and on request the
 * detail of one sale or the preview of a consolidated document. Send and SendBatch check the
 * setup, load the sales with their items, take an in-flight guard per sale and only then post,
 * ending in a redirect that carries the message and the date range. A sale's state is not stored
 * on the sale but derived from the newest sap_emitted or sap_failed event.
 */
#include "handler/console/sap/sap_sales_register.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "erp/in_flight.h"
#include "erp/invoice_hook.h"
#include "erp/receipt.h"
#include "erp/sales_client.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/funcs.h"
#include "handler/console/admin/admin_forms.h"

namespace pos::handler::admin {

namespace {

// Applies only when neither date can be read; a register bounded by a date does not get this
// limit.
constexpr int64_t kRegisterLimit = 100;
// Shared by both event types together. A sale whose latest event lies beyond this many shows no
// state.
constexpr int64_t kEventsRead = 1000;

// Reads a day from a form or query field. Blank, unreadable or wrongly sized text gives nullopt,
// which callers treat as "no bound" and not as an error.
std::optional<Civil> ReadDay(std::string_view text) {
  const std::string t = text::Trim(text);
  // Requires the full ten characters of a date with two-digit month and day, so a shortened form
  // such as one with a single-digit month is refused before parsing.
  if (t.size() != 10) return std::nullopt;
  Time midnight = ParsePromoDate(t, false);
  if (midnight.IsZero()) return std::nullopt;
  return midnight.Local().ToCivil();
}

// Turns document lines into rows. Unit price and line total go from decimal pesos to whole
// hundredths, the unit used for the other amounts on the page.
view::Model LinesView(const std::vector<sapsales::InvoiceLine>& lines) {
  view::Model out = view::Model::array();
  for (const auto& l : lines) {
    out.push_back({{"ItemCode", l.item_code},
                   {"ProductName", l.product_name},
                   {"Quantity", l.quantity},
                   {"UnitPrice", SAPPesosToAmount(l.price_after_vat)},
                   {"LineTotal", SAPPesosToAmount(l.line_total)},
                   {"TaxCode", l.tax_code},
                   {"Warehouse", l.warehouse_code},
                   {"Costing", l.costing_code}});
  }
  return out;
}

// The header, lines and totals both previews share.
void PreviewInto(const sapsales::InvoicePreview& p, view::Model& v) {
  // Callers start with HasDoc false and call this only after the preview was built, so the flag
  // tells the page whether the keys below exist.
  v["HasDoc"] = true;
  v["CardCode"] = p.card_code;
  v["BPLID"] = p.bpl_id;
  v["Indicator"] = p.indicator;
  v["NumAtCard"] = p.num_at_card;
  v["Comments"] = p.comments;
  v["DocDate"] = p.doc_date;
  v["Lines"] = LinesView(p.lines);
  v["DiscountLines"] = LinesView(p.discount_lines);
  v["HasDiscountLines"] = !p.discount_lines.empty();
  v["Subtotal"] = SAPPesosToAmount(p.subtotal);
  v["DiscountAmount"] = SAPPesosToAmount(p.discount_amount);
  v["DiscountPercent"] = fmt::format("{:.2f}", p.discount_percent);
  v["NetTotal"] = SAPPesosToAmount(p.net_total);
  // HasDiscount looks at the raw amount, ShowDiscount at the rounded one. A discount of 0.004
  // pesos sets the first but not the second, because it rounds to 0 hundredths.
  v["HasDiscount"] = p.discount_amount > 0;
  v["ShowDiscount"] = SAPPesosToAmount(p.discount_amount) != 0;
}

// A null pointer means that no event was found for the sale: the state is empty and both flags are
// false, which differs from a failed sending. DocNum and Error are then absent.
view::Model StatusView(const SAPSaleStatus* s) {
  if (s == nullptr) return {{"State", ""}, {"Emitted", false}, {"Failed", false}};
  return {{"State", s->state},
          {"DocNum", s->doc_num},
          {"Error", s->error},
          {"Emitted", s->state == "emitted"},
          {"Failed", s->state == "failed"}};
}

// Drops blank ids and trims the rest, keeping order and repeats; LoadSalesWithItems is what
// removes the repeats.
std::vector<std::string> NonBlankIDs(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    std::string t = text::Trim(id);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The number is optional in SAP's answer, so a message shows "-" when it is missing.
std::string DocNumText(const sapsales::InvoiceResponse& res) {
  return res.doc_num ? std::to_string(*res.doc_num) : std::string("-");
}

}  // namespace

// Lower bound of the register: local midnight at the start of the given day.
std::optional<Time> SAPRegisterFromBound(std::string_view from) {
  auto day = ReadDay(from);
  if (!day) return std::nullopt;
  return Time::FromLocalCivil({day->year, day->month, day->day, 0, 0, 0, 0});
}

// Upper bound: local midnight at the start of the day after, so that sales made during the last
// day, even at 23:59, come before it.
std::optional<Time> SAPRegisterToBound(std::string_view to) {
  auto day = ReadDay(to);
  if (!day) return std::nullopt;
  int64_t y = 0;
  int m = 0, d = 0;
  // Adds one to a count of calendar days instead of adding 24 hours to a time. This carries over
  // month and year ends, 31 December giving 1 January, and stays right on days that clock changes
  // make shorter or longer.
  CivilFromDays(DaysFromCivil(day->year, day->month, day->day) + 1, y, m, d);
  return Time::FromLocalCivil({y, m, d, 0, 0, 0, 0});
}

// Converts decimal pesos to whole hundredths, rounding halves away from zero. Infinity and NaN
// give 0, as they have no digits to read.
int64_t SAPPesosToAmount(double pesos) {
  if (!std::isfinite(pesos)) return 0;
  // Rounded on the shortest decimal text of the value: 0.045 is 0.04499... as a double, but
  // it stands for 4.5 hundredths and must give 5.
  const std::string digits = fmt::format("{}", std::fabs(pesos));
  const size_t point = digits.find('.');
  // Text with an exponent cannot be split at the point, and from 1e15 on a double has too few
  // digits left for exact hundredths, so both are rounded arithmetically. For example 0.00001
  // prints as 1e-05 and gives 0.
  if (digits.find_first_of("eE") != std::string::npos || std::fabs(pesos) >= 1e15) {
    return static_cast<int64_t>(std::llround(pesos * 100));
  }
  const std::string whole = digits.substr(0, point);
  // The added zeros guarantee three digits to read: 12.5 has the fraction "5", which becomes
  // "5000". A value without a point leaves the fraction empty and counts as whole pesos.
  const std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1) + "000";
  int64_t cents = std::stoll(whole) * 100;
  if (!fraction.empty()) {
    // The first two digits are the hundredths and the third decides the rounding. For 0.045 the
    // fraction is "045000": 0 * 10 + 4 gives 4, and the third digit 5 raises it to 5. For 0.0449
    // the third digit is 4 and the result stays 4.
    cents += (fraction[0] - '0') * 10 + (fraction[1] - '0');
    if (fraction[2] >= '5') ++cents;
  }
  // The digits were taken from the absolute value, so the sign is restored here: -0.045 gives -5,
  // mirroring 0.045.
  return pesos < 0 ? -cents : cents;
}

SAPSalesRegister::SAPSalesRegister(SAPSalesRegisterDeps deps) : deps_(std::move(deps)) {}

Status SAPSalesRegister::Register(server::Router& mux) {
  // Only the two sending actions have routes here; the views are filled in through Fill. The
  // handlers are bound to this object, which must outlive the router's use of them.
  return mux.HandleAll({
      {"/admin/sap/sales/send", screen::Bind(this, &SAPSalesRegister::Send)},
      {"/admin/sap/sales/send-batch", screen::Bind(this, &SAPSalesRegister::SendBatch)},
  });
}

// Maps a sale's id to its latest SAP outcome. Without an event source, or when reading fails, the
// map is empty and the sales are shown without a state.
std::map<std::string, SAPSaleStatus> SAPSalesRegister::Statuses() const {
  std::map<std::string, SAPSaleStatus> out;
  if (!deps_.list_events) return out;
  auto events = deps_.list_events({"sap_emitted", "sap_failed"}, kEventsRead);
  if (!events) return out;
  for (const auto& e : *events) {
    if (out.contains(e.aggregate_id)) continue;  // newest first: the first one decides
    SAPSaleStatus s;
    s.at = e.created_at;
    auto parsed = json::Parse(e.payload);
    // A payload that does not parse becomes a null value. The event still sets the state; only the
    // document number or the error text is left blank.
    const json::Value payload = parsed ? std::move(*parsed) : json::Value();
    const bool object = payload.is_object();
    if (e.event_type == "sap_emitted") {
      s.state = "emitted";
      // The type is tested before get, which would throw on a mismatch and so let one odd event
      // break the whole register.
      if (object && payload.contains("doc_num") && payload["doc_num"].is_number_integer()) {
        s.doc_num = std::to_string(payload["doc_num"].get<int64_t>());
      }
    } else {
      // Only two event types were requested, so whatever is not sap_emitted is sap_failed.
      s.state = "failed";
      if (object && payload.contains("error") && payload["error"].is_string()) {
        s.error = payload["error"].get<std::string>();
      }
    }
    out.emplace(e.aggregate_id, std::move(s));
  }
  return out;
}

// The minimum for sending: company, user, address and at least one series. The password is not
// looked at here; Send and SendBatch have a separate answer for when no client can be made.
bool SAPSalesRegister::Configured() const {
  const auto cfg = deps_.cfg->Current();
  return !text::TrimSpace(cfg->sap.company_db).empty() &&
         !text::TrimSpace(cfg->sap.username).empty() &&
         !text::TrimSpace(cfg->sap.service_layer_v1_url).empty() && !cfg->sap.sales.series.empty();
}

std::function<std::string(const std::string&)> SAPSalesRegister::Resolver() const {
  // With no product_sku set, the returned function is empty, and calling an empty std::function
  // throws; whoever receives it has to test it first.
  if (!deps_.product_sku) return {};
  return deps_.product_sku;
}

// Builds the list of sales for a date range. The keys set here at once are enough for an empty
// page, so the early returns below can hand the model back unchanged.
view::Model SAPSalesRegister::SalesView(std::string_view from, std::string_view to) const {
  const std::string from_date = text::Trim(from), to_date = text::Trim(to);
  view::Model v = {{"FromDate", from_date},
                   {"ToDate", to_date},
                   {"HasDates", !from_date.empty() || !to_date.empty()},
                   {"Limit", kRegisterLimit},
                   {"Available", deps_.sales != nullptr},
                   {"AutoSync", deps_.cfg->Current()->sap.sales.enabled},
                   {"Configured", Configured()},
                   {"Rows", view::Model::array()},
                   {"Count", 0},
                   {"HasRows", false},
                   {"Total", 0}};
  if (!deps_.sales) return v;
  domain::SaleFilter filter;
  filter.start_created_at = SAPRegisterFromBound(from_date);
  filter.end_created_at = SAPRegisterToBound(to_date);
  // Depends on the parsed bounds, not on the typed text. A "from" of "abc" sets HasDates, yet no
  // bound results, so Newest is true and the limit of 100 applies.
  v["Newest"] = !filter.start_created_at && !filter.end_created_at;
  if (v["Newest"].get<bool>()) filter.limit = kRegisterLimit;
  auto sales = deps_.sales->List(filter);
  if (!sales) return v;
  const auto statuses = Statuses();
  int64_t total = 0;
  view::Model rows = view::Model::array();
  for (const auto& s : *sales) {
    // Uses find because a sale that was never sent has no entry; that case becomes the null
    // pointer StatusView expects.
    auto found = statuses.find(s.id);
    view::Model row = {{"ID", s.id},
                       {"Folio", s.folio_number},
                       {"CreatedAt", view::FormatDateTime(s.created_at)},
                       {"Terminal", s.terminal_name.empty() ? s.terminal_id : s.terminal_name},
                       {"Customer", s.customer_name},
                       {"Total", s.total.Value()},
                       {"DetailURL", screen::Target("/admin", {{"section", "sap"},
                                                               {"detail", s.id},
                                                               {"from", from_date},
                                                               {"to", to_date}})},
                       {"Status", StatusView(found == statuses.end() ? nullptr : &found->second)}};
    // Adds up the rows shown, so with the limit in force it is the total of those sales and not of
    // the whole register.
    total += s.total.Value();
    rows.push_back(std::move(row));
  }
  // Count and HasRows must be read before rows is moved into the model below.
  v["Count"] = static_cast<int64_t>(rows.size());
  v["HasRows"] = !rows.empty();
  v["Total"] = total;
  v["Rows"] = std::move(rows);
  return v;
}

// Returns a null model when there is no sales store, the id is blank or the lookup fails; Fill
// then leaves the detail out of the page.
view::Model SAPSalesRegister::SaleDetail(std::string_view sale_id, std::string_view from,
                                         std::string_view to) const {
  const std::string id = text::Trim(sale_id);
  if (!deps_.sales || id.empty()) return nullptr;
  auto sale = deps_.sales->GetByID(id);
  if (!sale) return nullptr;
  if (deps_.items) {
    // A failure to load the items is tolerated in this view, and the sale keeps the items it came
    // with. Send, which posts the sale, stops instead.
    if (auto items = deps_.items->GetBySale(id)) sale->items = std::move(*items);
  }
  const auto cfg = deps_.cfg->Current();
  // The first configured series is the one previewed. The test for an empty list is needed because
  // front() on an empty vector is undefined; 0 is used then.
  const int64_t series = cfg->sap.sales.series.empty() ? 0 : cfg->sap.sales.series.front();
  const auto statuses = Statuses();
  auto found = statuses.find(id);
  const std::string from_date = text::Trim(from), to_date = text::Trim(to);
  view::Model v = {
      {"ID", sale->id},
      {"Folio", sale->folio_number},
      {"Status", StatusView(found == statuses.end() ? nullptr : &found->second)},
      {"HasDoc", false},
      {"Configured", Configured()},
      {"FromDate", from_date},
      {"ToDate", to_date},
      {"Series", series},
      {"BackURL",
       screen::Target("/admin", {{"section", "sap"}, {"from", from_date}, {"to", to_date}})}};
  sapsales::InvoicePreview preview;
  // When no preview can be built, HasDoc stays false and the page still has the sale's folio and
  // state.
  if (sapsales::BuildInvoicePreview(*sale, series, Resolver(), cfg->sap.sales, preview)) {
    PreviewInto(preview, v);
  }
  return v;
}

// Loads the sales in the order of the ids. Blank ids, repeats and sales that cannot be found are
// left out without an error, so the result may be shorter than the input, or empty.
std::vector<domain::Sale> SAPSalesRegister::LoadSalesWithItems(
    const std::vector<std::string>& ids) const {
  std::vector<domain::Sale> out;
  if (!deps_.sales) return out;
  std::set<std::string> seen;
  for (const auto& raw : ids) {
    std::string id = text::Trim(raw);
    // The trimmed id is what is remembered, so "7" and " 7 " count as the same sale.
    if (id.empty() || !seen.insert(id).second) continue;
    auto sale = deps_.sales->GetByID(id);
    if (!sale) continue;
    if (deps_.items) {
      if (auto items = deps_.items->GetBySale(id)) sale->items = std::move(*items);
    }
    out.push_back(std::move(*sale));
  }
  return out;
}

// Shows what one document for several sales would contain, without sending anything. It is null
// when no id was given; if the sales cannot be loaded or the preview cannot be built, the model
// comes back with HasDoc false.
view::Model SAPSalesRegister::ConsolidatedPreview(const std::vector<std::string>& ids,
                                                  std::string_view from,
                                                  std::string_view to) const {
  const std::vector<std::string> kept = NonBlankIDs(ids);
  if (kept.empty()) return nullptr;
  const auto cfg = deps_.cfg->Current();
  const int64_t series = cfg->sap.sales.series.empty() ? 0 : cfg->sap.sales.series.front();
  const std::string from_date = text::Trim(from), to_date = text::Trim(to);
  view::Model id_list = view::Model::array();
  for (const auto& id : kept) id_list.push_back({{"ID", id}});
  view::Model v = {
      {"Configured", Configured()},
      {"FromDate", from_date},
      {"ToDate", to_date},
      {"Series", series},
      {"Selected", static_cast<int64_t>(kept.size())},
      {"SaleIDs", std::move(id_list)},
      {"HasDoc", false},
      {"BackURL",
       screen::Target("/admin", {{"section", "sap"}, {"from", from_date}, {"to", to_date}})}};
  const std::vector<domain::Sale> sales = LoadSalesWithItems(kept);
  if (sales.empty()) return v;
  std::vector<const domain::Sale*> refs;
  // The pointers refer to elements of sales, which must therefore stay in scope and unchanged
  // while refs is in use.
  for (const auto& s : sales) refs.push_back(&s);
  sapsales::ConsolidatedInvoicePreview preview;
  if (!sapsales::BuildConsolidatedInvoicePreview(refs, series, Resolver(), cfg->sap.sales,
                                                 preview)) {
    return v;
  }
  PreviewInto(preview, v);
  v["SaleCount"] = preview.sale_count;
  v["SkippedSales"] = preview.skipped_sales;
  v["FolioFrom"] = preview.folio_from;
  v["FolioTo"] = preview.folio_to;
  // True only for a real span of folios: 120 to 125 counts, while 120 to 120 or an end of 0 does
  // not.
  v["FolioRange"] = preview.folio_to != preview.folio_from && preview.folio_to != 0;
  view::Model rows = view::Model::array();
  for (const auto& ref : preview.sales) {
    rows.push_back({{"FolioNumber", ref.folio_number},
                    {"Lines", ref.lines},
                    {"Subtotal", SAPPesosToAmount(ref.subtotal)},
                    {"Discount", SAPPesosToAmount(ref.discount)},
                    {"Included", ref.included}});
  }
  v["Sales"] = std::move(rows);
  return v;
}

// Adds the register's part to the page data. The detail and consolidated keys are set only when
// there is something to show, so the page can test for their presence.
void SAPSalesRegister::Fill(const server::Request& r, view::Model& data) const {
  const std::string from = r.Query("from"), to = r.Query("to");
  data["SAPSales"] = SalesView(from, to);
  if (!text::TrimSpace(r.Query("detail")).empty()) {
    view::Model detail = SaleDetail(r.Query("detail"), from, to);
    if (!detail.is_null()) data["SAPSaleDetail"] = std::move(detail);
  }
  if (!r.Query("consolidate").empty()) {
    std::vector<std::string> ids;
    // A query may repeat sale_id, once per chosen sale, so the whole range of equal keys is
    // collected.
    auto [first, last] = r.query.equal_range("sale_id");
    for (auto it = first; it != last; ++it) ids.push_back(it->second);
    view::Model preview = ConsolidatedPreview(ids, from, to);
    if (!preview.is_null()) data["SAPConsolidated"] = std::move(preview);
  }
}

// Ends a sending action with a redirect instead of a page, so that reloading the browser does not
// post the sale again. The dates travel along to bring the user back to the same range.
void SAPSalesRegister::Finish(const server::Request& r, server::Response& w,
                              std::string_view message, std::string_view from,
                              std::string_view to) const {
  screen::SeeOther(
      r, w,
      screen::Target("/admin", {{"section", "sap"}, {"msg", message}, {"from", from}, {"to", to}}));
}

namespace {

constexpr std::string_view kUnavailable = "Error: el registro de ventas no está disponible";
constexpr std::string_view kNotConfigured =
    "Error: configura CompanyDB, credenciales y al menos una serie en SAP antes de enviar";
constexpr std::string_view kNoClient = "Error: faltan credenciales o CompanyDB de SAP";

// Time for the whole action, 15 seconds more than RequestLimit allows for a request: a setting of
// 30 gives 45 and 30. A setting below 1 falls back to 75 and 60.
std::chrono::milliseconds ActionBudget(int64_t timeout_seconds) {
  return std::chrono::seconds(timeout_seconds < 1 ? 75 : timeout_seconds + 15);
}
std::chrono::milliseconds RequestLimit(int64_t timeout_seconds) {
  return std::chrono::seconds(timeout_seconds < 1 ? 60 : timeout_seconds);
}

}  // namespace

// Posts one sale. The cheap checks on input and setup come first, and the guard is taken just
// before posting, so a request refused earlier never marks the sale as in flight.
void SAPSalesRegister::Send(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r))
    return Finish(r, w, ErrorMessage(screen::kFormUnreadableText), "", "");
  // The field "single" wins over "sale_id", which is read only when the first is blank.
  std::string id = text::Trim(r.FormValue("single"));
  if (id.empty()) id = text::Trim(r.FormValue("sale_id"));
  const std::string from = text::Trim(r.FormValue("from")), to = text::Trim(r.FormValue("to"));
  auto finish = [&](std::string_view message) { Finish(r, w, message, from, to); };
  if (!deps_.sales) return finish(kUnavailable);
  if (id.empty()) return finish("Error: selecciona una venta para enviar a SAP");
  if (!Configured()) return finish(kNotConfigured);

  const auto cfg = deps_.cfg->Current();
  // A reference into the snapshot held by cfg, so cfg has to live as long as sales_cfg is used.
  const config::SAPSalesConfig& sales_cfg = cfg->sap.sales;
  const erp::CallContext ctx =
      erp::CallContext::WithTimeout(ActionBudget(sales_cfg.timeout_seconds), r.cancel.get());
  auto sale = deps_.sales->GetByID(id);
  if (!sale) return finish("Error: venta no encontrada");
  if (deps_.items) {
    auto items = deps_.items->GetBySale(id);
    // Stops here because the document is built from these items; going on could post a sale
    // without its lines.
    if (!items) return finish("Error cargando ítems de la venta: " + items.error().Message());
    sale->items = std::move(*items);
  }
  auto client =
      sapsales::Client::New(cfg->sap.service_layer_v1_url, cfg->sap.company_db, cfg->SAPUserName(),
                            cfg->SAPPassword(), RequestLimit(sales_cfg.timeout_seconds));
  if (!client) return finish(kNoClient);
  // The automatic hook may be posting this very sale: a second post now would make two
  // documents without the administrator having asked for one.
  sapsales::InFlightGuard guard(deps_.in_flight.get(), sale->id);
  // The guard lives until the function returns and so covers the whole of EmitSale. If it is not
  // held, another sending of this sale is under way and nothing is posted.
  if (!guard.Held()) {
    return finish(fmt::format("Error: envío en curso para el folio {}; espera a que termine",
                              sale->folio_number));
  }
  sapsales::EventSink events{deps_.outbox, deps_.new_id};
  auto res =
      sapsales::EmitSale(ctx, client.get(), &*sale, events, Resolver(), sales_cfg, cfg->company);
  if (!res) {
    return finish(fmt::format("Error enviando folio {} a SAP: {}", sale->folio_number,
                              res.error().Message()));
  }
  finish(fmt::format("Boleta SAP creada para folio {} (DocNum {}, serie {})", sale->folio_number,
                     DocNumText(*res), res->series));
}

// Posts the chosen sales as a single document, so the outcome is one message for all of them.
void SAPSalesRegister::SendBatch(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  if (screen::FormUnreadable(r))
    return Finish(r, w, ErrorMessage(screen::kFormUnreadableText), "", "");
  const std::string from = text::Trim(r.FormValue("from")), to = text::Trim(r.FormValue("to"));
  auto finish = [&](std::string_view message) { Finish(r, w, message, from, to); };
  if (!deps_.sales) return finish(kUnavailable);
  if (!Configured()) return finish(kNotConfigured);

  const auto cfg = deps_.cfg->Current();
  const config::SAPSalesConfig& sales_cfg = cfg->sap.sales;
  const erp::CallContext ctx =
      erp::CallContext::WithTimeout(ActionBudget(sales_cfg.timeout_seconds), r.cancel.get());
  std::vector<std::string> ids;
  auto [first, last] = r.form.equal_range("sale_id");
  for (auto it = first; it != last; ++it) ids.push_back(it->second);
  // Kept in this variable to the end, because refs below points to its elements.
  const std::vector<domain::Sale> sales = LoadSalesWithItems(ids);
  if (sales.empty()) return finish("Error: selecciona al menos una venta para la gran boleta");
  auto client =
      sapsales::Client::New(cfg->sap.service_layer_v1_url, cfg->sap.company_db, cfg->SAPUserName(),
                            cfg->SAPPassword(), RequestLimit(sales_cfg.timeout_seconds));
  if (!client) return finish(kNoClient);
  // Held through pointers, so each guard stays at its address while the vector grows. The vector
  // keeps them all until the function returns, after the posting is over.
  std::vector<std::unique_ptr<sapsales::InFlightGuard>> guards;
  std::vector<const domain::Sale*> refs;
  for (const auto& s : sales) {
    guards.push_back(std::make_unique<sapsales::InFlightGuard>(deps_.in_flight.get(), s.id));
    // All or nothing: if one sale is already being sent, the return destroys the guards taken so
    // far and posts nothing. Repeated ids were removed on loading, so a sale cannot collide with
    // its own guard.
    if (!guards.back()->Held()) {
      return finish(fmt::format("Error: envío en curso para el folio {}; espera a que termine",
                                s.folio_number));
    }
    refs.push_back(&s);
  }
  sapsales::EventSink events{deps_.outbox, deps_.new_id};
  auto out = sapsales::EmitConsolidatedSale(ctx, client.get(), refs, events, sales_cfg,
                                            cfg->company, Resolver());
  // Success needs both no error and a response, since the message below reads the response; a
  // missing one is reported as "sin respuesta".
  if (out.error || !out.response) {
    const std::string why = out.error ? out.error->Message() : std::string("sin respuesta");
    return finish("Error enviando gran boleta a SAP: " + why);
  }
  std::string message =
      fmt::format("Gran boleta SAP creada con {} venta(s) (DocNum {}, serie {})",
                  out.preview.sale_count, DocNumText(*out.response), out.response->series);
  // The document may cover fewer sales than were chosen. With five chosen and one skipped, the
  // message says so instead of leaving the user to compare the counts.
  if (out.preview.skipped_sales > 0) {
    message += fmt::format(". {} venta(s) se omitieron por no tener líneas válidas",
                           out.preview.skipped_sales);
  }
  finish(message);
}

}  // namespace pos::handler::admin
