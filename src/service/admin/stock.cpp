/*
 * Reads and changes product stock for the admin service. Reads go through the repositories in
 * repos_, and a product without a stock row is answered with a default one that is not stored.
 * AdjustStock instead builds a StockRepository on db_, whose ApplyChange does the whole change,
 * while RecordHistory just writes a movement from numbers its caller has already worked out.
 */
#include "base/id.h"
#include "domain/errors.h"
#include "domain/record_texts.h"
#include "repository/sqlite/stock_repository.h"
#include "service/admin/admin_service.h"

namespace pos::service {

Result<domain::Stock> AdminService::GetStock(const std::string& product_id) {
  auto row = repos_.stock->GetByProductID(product_id);
  if (!row) return std::unexpected(row.error());
  // A successful read may still hold no row; that case falls through to the default below.
  if (*row) return std::move(**row);
  domain::Stock empty;
  empty.product_id = product_id;
  return empty;
}

// Does one stock read per product, inactive ones included. A product whose read fails is absent
// from the map, while one without a row is present with a default entry, so callers can tell the
// two apart.
Result<std::map<std::string, domain::Stock>> AdminService::GetAllStock() {
  auto products = repos_.products->GetAllIncludingInactive();
  if (!products) return std::unexpected(products.error());
  std::map<std::string, domain::Stock> out;
  for (const domain::Product& p : *products) {
    auto row = repos_.stock->GetByProductID(p.id);
    if (!row) continue;  // one unreadable row never hides the others
    if (*row) {
      out[p.id] = std::move(**row);
    } else {
      domain::Stock empty;
      empty.product_id = p.id;
      out[p.id] = std::move(empty);
    }
  }
  return out;
}

// The read, the clamp at 0, the row and the movement are one write transaction (the stock
// repository's atomic change): two changes of one product never lose either.
Status AdminService::AdjustStock(const std::string& product_id, int64_t quantity,
                                 const domain::StockMovementType& type, const std::string& notes) {
  if (!db_) return Fail("database not configured");
  auto checked_notes = domain::StoredText("stock_history", "notes", notes);
  if (!checked_notes) return std::unexpected(checked_notes.error());
  // The stock row names its product; a product that is not there is named, not the key.
  if (auto p = repos_.products->GetByID(product_id); !p) {
    // Only "no rows" means the product is missing; another read error is passed on unchanged, so a
    // database failure is not reported as an unknown product.
    if (!p.error().Is(domain::ErrNoRows())) return std::unexpected(p.error());
    return Fail(Error("El producto \"" + product_id + "\" no existe", domain::ErrRefused()));
  }
  sqlite::StockChange change;
  change.product_id = product_id;
  change.quantity = quantity;
  change.type = type;
  change.notes = notes;
  change.at = Time::Now();
  auto h = sqlite::StockRepository(db_).ApplyChange(change);
  if (!h) return std::unexpected(h.error());
  return Ok();
}

Result<std::vector<domain::StockHistory>> AdminService::GetStockHistory(
    const std::string& product_id) {
  return repos_.stock->GetHistoryByProduct(product_id, kProductHistoryLimit);
}

Result<std::vector<domain::StockHistory>> AdminService::GetAllStockHistory() {
  return repos_.stock->GetAllHistory(kAllHistoryLimit);
}

// Leaves the stock row alone and does not check that before, quantity and after agree; the caller
// must pass figures that fit together. The id and the time are set here.
Status AdminService::RecordHistory(const std::string& stock_id, const std::string& product_id,
                                   const domain::StockMovementType& type, int64_t quantity,
                                   int64_t before, int64_t current, int64_t after,
                                   const std::string& reference_type,
                                   const std::string& reference_id, const std::string& notes) {
  domain::StockHistory h;
  h.id = NewID();
  h.stock_id = stock_id;
  h.product_id = product_id;
  h.type = type;
  h.quantity = quantity;
  h.stock_anterior = before;
  h.stock_actual = current;
  h.stock_posterior = after;
  h.reference_type = reference_type;
  h.reference_id = reference_id;
  h.notes = notes;
  h.created_at = Time::Now();
  return repos_.stock->CreateHistory(h);
}

}  // namespace pos::service
