/*
 * Posts receipts to the ERP, for one sale or for several together, and writes the outcome as
 * outbox events. The checkout hook goes through EmitSale; both EmitSale and EmitConsolidatedSale
 * check their input, have the document built, hand it to TrySeries and then call RecordEvent with
 * either the response or the error. EventPayload renders the JSON for both. Nothing is recorded
 * until a post has been attempted, and the ERP's result reaches the caller even when its event
 * could not be stored.
 */
#include "erp/invoice_hook.h"

#include <map>

#include "base/json.h"
#include "base/log.h"
#include "erp/service_layer.h"

namespace pos::sapsales {
namespace {

constexpr char kEmitted[] = "sap_emitted";
constexpr char kFailed[] = "sap_failed";

// An empty optional becomes an explicit null, so the member stays in the payload.
json::Value Optional(const auto& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}

void RecordEvent(const EventSink& events, const char* type, const domain::Sale& sale,
                 const InvoiceResponse* response, const config::CompanyConfig& company,
                 const config::SAPSalesConfig& cfg, const Error* error,
                 const std::string& extra_json = "{}") {
  if (!events.Ready()) return;
  domain::OutboxEvent e;
  e.id = events.new_id();
  e.aggregate_id = sale.id;
  e.event_type = type;
  e.payload = EventPayload(sale, response, company, cfg, error, extra_json);
  e.created_at = events.now();
  // A failed write is only logged: the document's fate in the ERP is settled by now, and the
  // caller still needs that result.
  if (auto st = events.outbox->Create(e); !st) {
    log::Printf("[sap] no se pudo registrar evento outbox {}: {}", type, st.error().Message());
  }
}

// Posts under each series in turn while the ERP definitely refuses the document.
Result<InvoiceResponse> TrySeries(const erp::CallContext& ctx, Client& client, InvoiceDocument& doc,
                                  const std::vector<int64_t>& series) {
  // `series` must not be empty, since `last` is dereferenced after the loop; both callers check
  // this before they build the document.
  std::optional<Error> last;
  for (int64_t s : series) {
    doc.series = s;
    auto res = client.EmitInvoice(ctx, doc);
    if (res) {
      // The response carries the series that was accepted, which the event and the log line then
      // report.
      res->series = s;
      return res;
    }
    last = res.error();
    // With series 7 and 9, a refusal under 7 leads to a post under 9, while a time-out under 7
    // ends the attempt and 9 is not tried.
    if (!res.error().Is(ErrRejected())) break;
  }
  return Fail(*last);
}

std::string ConsolidatedExtra(const ConsolidatedInvoicePreview& p) {
  json::Value v = json::Value::object();
  v["consolidated"] = true;
  v["consolidated_count"] = p.sale_count;
  v["consolidated_folios"] = FolioRange(p.folio_from, p.folio_to);
  return json::Write(v);
}

}  // namespace

std::string EventPayload(const domain::Sale& sale, const InvoiceResponse* response,
                         const config::CompanyConfig& company, const config::SAPSalesConfig& cfg,
                         const Error* error, const std::string& extra_json) {
  // The members are gathered in a map, which sorts them by key and lets `extra_json` overwrite a
  // value before anything is written out.
  std::map<std::string, json::Value> m;
  m["sale_id"] = sale.id;
  m["folio_pos"] = sale.folio_number;
  m["terminal_id"] = sale.terminal_id;
  m["branch_id"] = sale.branch_id;
  m["company_rut"] = company.tax_id;
  m["bpl_id"] = cfg.bpl_id;
  if (response != nullptr) {
    m["series"] = response->series;
    m["doc_entry"] = Optional(response->doc_entry);
    m["doc_num"] = Optional(response->doc_num);
    m["doc_total"] = Optional(response->doc_total);
  }
  if (error != nullptr) m["error"] = erp::QuotedBody(error->Message());
  // Text that does not parse, or parses to something other than an object, adds nothing; the event
  // is still produced.
  if (auto extra = json::Parse(extra_json); extra && extra->is_object()) {
    for (const auto& [k, v] : extra->items()) m[k] = v;
  }
  json::Value out = json::Value::object();
  for (auto& [k, v] : m) out[k] = std::move(v);
  return json::Write(out);
}

Result<InvoiceResponse> EmitSale(const erp::CallContext& ctx, Client* client,
                                 const domain::Sale* sale, const EventSink& events,
                                 const SKUResolver& resolve, const config::SAPSalesConfig& cfg,
                                 const config::CompanyConfig& company) {
  if (client == nullptr) return Fail("cliente SAP no disponible (credenciales incompletas)");
  if (sale == nullptr) return Fail("venta no encontrada");
  if (cfg.series.empty()) return Fail("no hay series de documento configuradas");
  InvoiceDocument doc;
  // The first series only completes the document here; TrySeries sets the series again before each
  // post.
  if (!BuildInvoice(*sale, cfg.series.front(), resolve, cfg, doc)) {
    return Fail("la venta no tiene líneas válidas para emitir en SAP");
  }
  auto res = TrySeries(ctx, *client, doc, cfg.series);
  if (res) {
    RecordEvent(events, kEmitted, *sale, &*res, company, cfg, nullptr);
    return res;
  }
  RecordEvent(events, kFailed, *sale, nullptr, company, cfg, &res.error());
  return res;
}

ConsolidatedEmission EmitConsolidatedSale(const erp::CallContext& ctx, Client* client,
                                          const std::vector<const domain::Sale*>& sales,
                                          const EventSink& events,
                                          const config::SAPSalesConfig& cfg,
                                          const config::CompanyConfig& company,
                                          const SKUResolver& resolve) {
  ConsolidatedEmission out;
  // Used only before the post: the result then holds an error, no response and an empty preview,
  // and no event is written.
  auto refuse = [&](const char* why) {
    out.error = Error(why);
    return out;
  };
  if (client == nullptr) return refuse("cliente SAP no disponible (credenciales incompletas)");
  if (sales.empty()) return refuse("no se seleccionaron ventas");
  if (cfg.series.empty()) return refuse("no hay series de documento configuradas");
  InvoiceDocument doc;
  ConsolidatedInvoicePreview preview;
  if (!BuildConsolidatedInvoice(sales, cfg.series.front(), resolve, cfg, doc, preview)) {
    return refuse("las ventas seleccionadas no tienen líneas válidas para emitir en SAP");
  }
  // The preview names its sales by identifier only, while an event needs the whole sale. Null
  // entries are left out, and a repeated identifier keeps one entry.
  std::map<std::string, const domain::Sale*> by_id;
  for (const domain::Sale* s : sales) {
    if (s != nullptr) by_id[s->id] = s;
  }
  // The preview is stored before the post, so the caller gets it after a failed post as well.
  out.preview = std::move(preview);
  auto res = TrySeries(ctx, *client, doc, cfg.series);
  const std::string extra = ConsolidatedExtra(out.preview);
  // Every included sale gets its own event with the same response or error: of three sales with
  // one left out, two events are written.
  for (const ConsolidatedSaleRef& ref : out.preview.sales) {
    auto it = by_id.find(ref.sale_id);
    if (!ref.included || it == by_id.end()) continue;
    if (res) {
      RecordEvent(events, kEmitted, *it->second, &*res, company, cfg, nullptr, extra);
    } else {
      RecordEvent(events, kFailed, *it->second, nullptr, company, cfg, &res.error(), extra);
    }
  }
  // The response is moved out only now, because the loop above still reads it.
  if (res) {
    out.response = std::move(*res);
  } else {
    out.error = res.error();
  }
  return out;
}

EmitSAPInvoiceHook::EmitSAPInvoiceHook(config::SAPSalesConfig cfg, config::CompanyConfig company,
                                       std::shared_ptr<Client> client, EventSink events,
                                       ProductSKU resolve_sku)
    : cfg_(std::move(cfg)),
      company_(std::move(company)),
      client_(std::move(client)),
      events_(std::move(events)),
      resolve_sku_(std::move(resolve_sku)) {}

Status EmitSAPInvoiceHook::AfterCheckout(const checkout::FinalizeRequest&,
                                         const checkout::Result& result) {
  if (!client_ || !cfg_.enabled) return Ok();
  const domain::Sale& sale = result.sale;
  SKUResolver resolve;
  // Without a product lookup `resolve` stays empty; wrapping an empty function would give one that
  // looks usable but throws when called.
  if (resolve_sku_) resolve = [this](const std::string& id) { return resolve_sku_(id); };
  // The sale is stored already; one deadline covers logins, posts and every series.
  const erp::CallContext ctx = erp::CallContext::WithTimeout(client_->Limit());
  // The automatic post goes ahead in any case; the mark only holds off manual sends.
  InFlightGuard posting(in_flight_.get(), sale.id);
  // `posting` has to stay alive across this call, as its destructor takes the sale's mark away on
  // each way out.
  auto res = EmitSale(ctx, client_.get(), &sale, events_, resolve, cfg_, company_);
  if (!res) {
    log::Printf("[sap-hook] error emitiendo boleta SAP sale={} folio_pos={}: {}", sale.id,
                sale.folio_number, res.error().Message());
    // EmitSale has already recorded a failed post here, so this setting changes only what the hook
    // returns.
    if (cfg_.fail_on_error) return Fail("sap", res.error());
    return Ok();
  }
  log::Printf("[sap-hook] boleta SAP creada sale={} folio_pos={} serie={} docnum={}", sale.id,
              sale.folio_number, res->series,
              res->doc_num ? std::to_string(*res->doc_num) : std::string("-"));
  return Ok();
}

}  // namespace pos::sapsales
