#pragma once
// Promotions across both databases: the rules and their usage counters live in the master-data
// database (table promotions); the discounts given to sales and the uses by customers live in
// the transaction database (tables applied_promotions and promotion_usages).
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class PromotionRepository final : public domain::PromotionRepository {
 public:
  PromotionRepository(db::MtDB mt_db, db::TxDB tx_db)
      : mt_db_(std::move(mt_db)), tx_db_(std::move(tx_db)) {}

  // Usage rows of the pair; 0 for an empty customer id, without asking the database.
  Result<int64_t> CountCustomerUsage(const std::string& promotion_id,
                                     const std::string& customer_id) override;
  // All columns from the record, its usage count included; a zero validity bound is stored as
  // NULL (no bound).
  Status Create(const domain::Promotion& p) override;
  // As Create, in one transaction: a file of promotions comes in whole or not at all.
  Status CreateAll(const std::vector<domain::Promotion>& promotions) override;
  // Applied promotions and uses that name it stay.
  Status Delete(const std::string& id) override;
  // Active promotions by priority, highest first, then id.
  Result<std::vector<domain::Promotion>> GetActive() override;
  // Every promotion by priority, highest first, then name.
  Result<std::vector<domain::Promotion>> GetAll() override;
  // The active promotion with that code, blanks and letter case aside (domain::PromoCodeKey);
  // ErrNoRows() when none.
  Result<domain::Promotion> GetByCode(const std::string& code) override;
  Result<domain::Promotion> GetByID(const std::string& id) override;
  // Adds one to the usage count whatever its limit.
  Status IncrementUsage(const std::string& id) override;
  // The same on a connection of the master-data database (inside the caller's transaction).
  static Status IncrementUsage(db::Conn& mt, const std::string& id);
  // Adds one to the usage count only while it is below the usage limit (or there is no limit),
  // in one statement, so concurrent sales can never count past the limit. True when counted;
  // false when the limit was already reached or there is no such promotion.
  Result<bool> TryIncrementUsage(const std::string& id);
  // The same on a connection of the master-data database (inside the caller's transaction).
  static Result<bool> TryIncrementUsage(db::Conn& mt, const std::string& id);
  // Stores the use row (id = sale id + ":" + promotion id), then raises the usage count. The
  // two databases share no transaction: when the count fails, the row stays.
  Status RecordCustomerUsage(const std::string& promotion_id, const std::string& customer_id,
                             const std::string& sale_id) override;
  // Only the use row, inside the caller's transaction of the transaction database (see
  // sale_tx.h); the usage count lives in the other database and is raised separately.
  Status InsertCustomerUsage(db::Tx& tx, const std::string& promotion_id,
                             const std::string& customer_id, const std::string& sale_id);
  // All rows or none, in one transaction; an empty list touches nothing. A line id that is
  // empty is stored as NULL.
  Status SaveApplied(const std::vector<domain::AppliedPromotion>& applied) override;
  // The same inside the caller's transaction (see sale_tx.h).
  Status SaveApplied(db::Tx& tx, const std::vector<domain::AppliedPromotion>& applied);
  // Every column but id, usage count and creation time; the update time is the database's.
  Status Update(const domain::Promotion& p) override;

  // Deletes every stored promotion and creates `promotions`, in one transaction of the
  // master-data database: any failure leaves the stored promotions as they were (a failing
  // record's error reads "creating promotion \"NAME\": ..."). Gives the number deleted; every
  // record given was created.
  Result<int64_t> ReplaceAll(const std::vector<domain::Promotion>& promotions);

 private:
  db::MtDB mt_db_;
  db::TxDB tx_db_;
};

}  // namespace pos::sqlite
