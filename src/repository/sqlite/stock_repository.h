#pragma once
// Stock rows (one per product) and stock movements of the master-data database.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

// One change of a product's stock, asked for by a sale or an adjustment.
struct StockChange {
  std::string product_id;
  int64_t quantity = 0;  // signed change asked for: minus the units sold for a sale
  domain::StockMovementType type;
  std::string reference_type;  // "sale" for a sale
  std::string reference_id;    // the sale's id
  std::string notes;
  Time at;  // stamps the row and the movement
  // Ids to use; empty ones are generated. The stock id is used only when the product has no
  // stock row yet.
  std::string new_stock_id;
  std::string movement_id;
};

class StockRepository final : public domain::StockRepository {
 public:
  explicit StockRepository(db::MtDB db) : db_(std::move(db)) {}

  Status CreateHistory(const domain::StockHistory& h) override;
  // Newest first; the limit goes to the database unchanged (0: none, negative: all).
  Result<std::vector<domain::StockHistory>> GetAllHistory(int64_t limit) override;
  Result<std::optional<domain::Stock>> GetByProductID(const std::string& product_id) override;
  Result<std::vector<domain::StockHistory>> GetHistoryByProduct(const std::string& product_id,
                                                                int64_t limit) override;
  // An existing row of the product keeps its id and created_at.
  Status Upsert(const domain::Stock& s) override;

  // Reads the product's stock, adds the change (stopping at 0), writes both figures and records
  // the movement, all in one write transaction: two changes of one product at the same moment
  // never lose either. A product without a stock row starts from 0. This is the operation the
  // stock deduction after a sale and the manual adjustments call. Returns the movement stored.
  Result<domain::StockHistory> ApplyChange(const StockChange& change);
  // The same on a connection of the master-data database, inside its open transaction when it
  // has one (as a savepoint: a failed change leaves the rest of the transaction as it was).
  static Result<domain::StockHistory> ApplyChange(db::Conn& c, const StockChange& change);
  // Several changes on a connection inside its open transaction, with the results ApplyChange
  // would give one after the other: one answer per change, in their order. Each change is
  // stored whole or not at all, and one that fails leaves the others standing. The stock rows
  // are read in one statement and the writes share one savepoint; only when a write fails or a
  // product is not found are the changes made one by one, each in a savepoint of its own.
  static std::vector<Result<domain::StockHistory>> ApplyChanges(
      db::Conn& c, std::span<const StockChange> changes);

 private:
  db::MtDB db_;
};

}  // namespace pos::sqlite
