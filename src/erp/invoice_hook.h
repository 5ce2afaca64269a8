#pragma once
// Posting sales to the ERP and recording the outcome as outbox events: "sap_emitted" when the
// ERP accepted a document, "sap_failed" when it did not. The events are the only record of a
// sale's ERP state; the cloud push carries them to the central server. A failure of the ERP
// never undoes or blocks a sale.
//
// The configured series are tried in order, but the next one only after a definite refusal
// of the document (ErrRejected): after a time-out, a transport error, a 5xx or a failed login
// the ERP may hold the document already, so the attempt stops there and is recorded as failed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "core/checkout/ports.h"
#include "domain/repositories.h"
#include "erp/call_context.h"
#include "erp/in_flight.h"
#include "erp/receipt.h"
#include "erp/sales_client.h"

namespace pos::sapsales {

// Where events go; they are written only with both an outbox and an identifier generator.
struct EventSink {
  std::shared_ptr<domain::OutboxWriter> outbox{};
  std::function<std::string()> new_id{};
  std::function<Time()> now = [] { return Time::Now(); };

  bool Ready() const { return outbox != nullptr && static_cast<bool>(new_id); }
};

// The payload of an event, members sorted by key: always sale, folio, terminal, branch,
// company tax id and the stored `bpl_id`; with a response its series and document figures
// (null when the ERP gave none); with an error its text (at most 2 KB); then `extra`, whose
// members replace those of the same key.
std::string EventPayload(const domain::Sale& sale, const InvoiceResponse* response,
                         const config::CompanyConfig& company, const config::SAPSalesConfig& cfg,
                         const Error* error, const std::string& extra_json = "{}");

// Posts one sale's receipt and records its event. Refusals before any post (no client, no
// sale, no series, nothing to send) record nothing.
Result<InvoiceResponse> EmitSale(const erp::CallContext& ctx, Client* client,
                                 const domain::Sale* sale, const EventSink& events,
                                 const SKUResolver& resolve, const config::SAPSalesConfig& cfg,
                                 const config::CompanyConfig& company);

struct ConsolidatedEmission {
  std::optional<InvoiceResponse> response{};
  ConsolidatedInvoicePreview preview{};
  std::optional<Error> error{};
};

// Posts one receipt for several sales and records one event for each included sale.
ConsolidatedEmission EmitConsolidatedSale(const erp::CallContext& ctx, Client* client,
                                          const std::vector<const domain::Sale*>& sales,
                                          const EventSink& events,
                                          const config::SAPSalesConfig& cfg,
                                          const config::CompanyConfig& company,
                                          const SKUResolver& resolve);

// The last post-checkout hook while posting is enabled. It posts on the paying
// request's thread, the whole attempt bounded by one deadline of the client's limit
// (`timeout_seconds`). A failure is logged and recorded; with `fail_on_error` it is also
// answered as "sap: <error>", which the hook runner only prints.
class EmitSAPInvoiceHook final : public checkout::PostCheckoutHook {
 public:
  // Product id → its SKU trimmed (empty when unknown); may be empty.
  using ProductSKU = std::function<std::string(const std::string& product_id)>;

  // The settings are copies: the till builds a new hook when another record is published.
  EmitSAPInvoiceHook(config::SAPSalesConfig cfg, config::CompanyConfig company,
                     std::shared_ptr<Client> client, EventSink events, ProductSKU resolve_sku);

  Status AfterCheckout(const checkout::FinalizeRequest& request,
                       const checkout::Result& result) override;

  // Marks each sale there while it is posted, so that a manual send of it waits its turn.
  void SetInFlight(std::shared_ptr<SalesInFlight> in_flight) { in_flight_ = std::move(in_flight); }

 private:
  config::SAPSalesConfig cfg_;
  config::CompanyConfig company_;
  std::shared_ptr<Client> client_;
  EventSink events_;
  ProductSKU resolve_sku_;
  std::shared_ptr<SalesInFlight> in_flight_;
};

}  // namespace pos::sapsales
