#pragma once
// Sale lines and their add-on rows in the transaction database (tables sale_items and
// sale_item_addons). Line modifiers are never stored: they live in the line's unit price.
#include <map>
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class SaleItemRepository final : public domain::SaleItemRepository {
 public:
  explicit SaleItemRepository(db::TxDB db) : db_(std::move(db)) {}

  // Every line and its add-on rows (each row takes its line's id), in one transaction: all of
  // the batch is stored or none of it.
  Status CreateBatch(const std::vector<domain::SaleItem>& items) override;
  // The same inside the caller's transaction (see sale_tx.h); a failure undoes the whole batch
  // and leaves the caller's earlier writes to the caller.
  Status CreateBatch(db::Tx& tx, const std::vector<domain::SaleItem>& items);

  // The sale's lines by sort order, with their add-on rows. Lines stored before base bars were
  // recorded report the default bars of their product name (in memory only).
  Result<std::vector<domain::SaleItem>> GetBySale(const std::string& sale_id) override;
  // The same for many sales in two statements (a batch of an export): by sale id, sales without
  // lines left out.
  Result<std::map<std::string, std::vector<domain::SaleItem>>> GetBySales(
      const std::vector<std::string>& sale_ids);
  // Lines of every sale of the shift, oldest sale first, without add-on rows.
  Result<std::vector<domain::SaleItem>> GetByShift(const std::string& shift_id) override;

 private:
  db::TxDB db_;
};

// Fills in the base bars of lines whose add-on rows record none, from the product name's
// default: on the first add-on row, or on an appended "base-bars" row.
void FillEffectiveBaseBars(domain::SaleItem& item);

}  // namespace pos::sqlite
