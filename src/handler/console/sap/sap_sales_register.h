#pragma once
// The ERP sales register of the console's ERP section: every sale with its ERP state (the
// newest "sap_emitted" or "sap_failed" event), the preview of one sale's receipt or of one
// consolidated receipt, and the manual sends. The register keeps no state; the settings used
// are the live ones.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "config/store.h"
#include "domain/outbox.h"
#include "domain/repositories.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::sapsales {
class SalesInFlight;
}

namespace pos::handler::admin {

struct SAPSalesRegisterDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<domain::SaleRepository> sales;  // null: the register is not available
  std::shared_ptr<domain::SaleItemRepository> items;
  std::shared_ptr<domain::OutboxWriter> outbox;
  // The newest events of those types, newest first.
  std::function<Result<std::vector<domain::OutboxEvent>>(const std::vector<std::string>& types,
                                                         int64_t limit)>
      list_events;
  // A product's SKU trimmed, empty when unknown; may be empty.
  std::function<std::string(const std::string& product_id)> product_sku;
  std::function<std::string()> new_id;
  // The sales being posted right now; a manual send of one of them is refused.
  std::shared_ptr<sapsales::SalesInFlight> in_flight;
};

struct SAPSaleStatus {
  std::string state;  // "emitted", "failed" or ""
  std::string doc_num;
  std::string error;
  Time at;
};

class SAPSalesRegister {
 public:
  explicit SAPSalesRegister(SAPSalesRegisterDeps deps);

  Status Register(server::Router& mux);

  // POST only: one sale ("single", else "sale_id").
  void Send(const server::Request& r, server::Response& w);
  // POST only: one consolidated receipt over every "sale_id".
  void SendBatch(const server::Request& r, server::Response& w);

  // "SAPSales" always; "SAPSaleDetail" for a non-blank "detail"; "SAPConsolidated" for a
  // non-empty "consolidate" with at least one id.
  void Fill(const server::Request& r, view::Model& data) const;

  // The ERP state of every sale that has an event among the newest 1000.
  std::map<std::string, SAPSaleStatus> Statuses() const;
  bool Configured() const;

  view::Model SalesView(std::string_view from, std::string_view to) const;
  view::Model SaleDetail(std::string_view sale_id, std::string_view from,
                         std::string_view to) const;  // null when none
  view::Model ConsolidatedPreview(const std::vector<std::string>& ids, std::string_view from,
                                  std::string_view to) const;  // null when none

 private:
  std::vector<domain::Sale> LoadSalesWithItems(const std::vector<std::string>& ids) const;
  std::function<std::string(const std::string&)> Resolver() const;
  void Finish(const server::Request& r, server::Response& w, std::string_view message,
              std::string_view from, std::string_view to) const;

  SAPSalesRegisterDeps deps_;
};

// The bounds a register date filter sets: `from` its day's local midnight, `to` the following
// midnight (exclusive); unreadable texts set none.
std::optional<Time> SAPRegisterFromBound(std::string_view from);
std::optional<Time> SAPRegisterToBound(std::string_view to);
// Pesos of the receipt builder to hundredths, halves away from zero.
int64_t SAPPesosToAmount(double pesos);

}  // namespace pos::handler::admin
