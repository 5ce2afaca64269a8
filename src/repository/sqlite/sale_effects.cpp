#include "repository/sqlite/sale_effects.h"

#include <string>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "domain/enums.h"
#include "repository/sqlite/promotion_repository.h"
#include "repository/sqlite/stock_repository.h"

namespace pos::sqlite {

namespace {

// The ids as one JSON array, for `IN (SELECT value FROM json_each(?))`.
std::string IdList(const std::vector<std::string>& ids) {
  json::Value out = json::Value::array();
  for (const std::string& id : ids) out.push_back(id);
  return json::Write(out);
}

std::string EncodeStockUses(const std::vector<checkout::StockUse>& uses) {
  json::Value out = json::Value::array();
  for (const checkout::StockUse& use : uses) {
    out.push_back(
        {{"product_id", use.product_id}, {"quantity", use.quantity}, {"notes", use.notes}});
  }
  return json::Write(out);
}

Result<std::vector<checkout::StockUse>> DecodeStockUses(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return std::unexpected(v.error());
  if (!v->is_array()) return Fail("se esperaba una lista");
  std::vector<checkout::StockUse> out;
  for (const json::Value& item : *v) {
    if (!item.is_object()) return Fail("se esperaba un objeto");
    checkout::StockUse use;
    if (auto st = json::ReadString(item, "product_id", use.product_id, "product_id"); !st) {
      return std::unexpected(st.error());
    }
    if (auto st = json::ReadInt(item, "quantity", use.quantity, "quantity"); !st) {
      return std::unexpected(st.error());
    }
    if (auto st = json::ReadString(item, "notes", use.notes, "notes"); !st) {
      return std::unexpected(st.error());
    }
    out.push_back(std::move(use));
  }
  return out;
}

Result<std::vector<std::string>> DecodeIds(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return std::unexpected(v.error());
  if (!v->is_array()) return Fail("se esperaba una lista");
  std::vector<std::string> out;
  for (const json::Value& item : *v) {
    if (!item.is_string()) return Fail("se esperaba un texto");
    out.push_back(item.get<std::string>());
  }
  return out;
}

struct Owed {
  std::string sale_id;
  std::string stock_uses;
  std::string promotion_ids;
  bool stored = false;  // the sale is still in the transaction database
};

// Pays one sale inside the open master-data transaction: false when its pending row cannot be
// read (it stays pending, for whoever looks into it); an error when a write failed (the whole
// settlement is then rolled back and tried again later).
Result<bool> Pay(db::Conn& mt, const Owed& owed) {
  auto uses = DecodeStockUses(owed.stock_uses);
  auto promotions = DecodeIds(owed.promotion_ids);
  if (!uses || !promotions) {
    const Error& why = !uses ? uses.error() : promotions.error();
    log::Printf("[checkout] lo pendiente de la venta {} no se puede leer: {}", owed.sale_id,
                why.Message());
    return false;
  }
  for (const std::string& id : *promotions) {
    if (auto st = PromotionRepository::IncrementUsage(mt, id); !st) {
      return Fail("contando usos de promoción", st.error());
    }
  }
  auto taken = TakeStockForSale(mt, owed.sale_id, *uses);
  if (!taken) return std::unexpected(taken.error());
  if (auto st = RecordPaidEffects(mt, owed.sale_id); !st) return std::unexpected(st.error());
  return true;
}

}  // namespace

Status RecordOwedEffects(db::Conn& tx, const checkout::SaleRecord& record, bool deduct) {
  if (record.promotion_uses.empty() && !deduct) return Ok();
  std::vector<std::string> promotions;
  for (const checkout::PromotionUse& use : record.promotion_uses) {
    promotions.push_back(use.promotion_id);
  }
  return tx.Exec(
      "INSERT INTO sale_effects_pending (sale_id, stock_uses, promotion_ids) VALUES (?, ?, ?)",
      record.sale.id,
      EncodeStockUses(deduct ? record.stock_uses : std::vector<checkout::StockUse>{}),
      IdList(promotions));
}

Status ForgetPaidEffects(db::Conn& tx, const std::vector<std::string>& sale_ids) {
  if (sale_ids.empty()) return Ok();
  return tx.Exec(
      "DELETE FROM sale_effects_pending WHERE sale_id IN (SELECT value FROM json_each(?))",
      IdList(sale_ids));
}

Status RecordPaidEffects(db::Conn& mt, const std::string& sale_id) {
  return mt.Exec("INSERT INTO sale_effects_applied (sale_id) VALUES (?)", sale_id);
}

Result<bool> TakeStockForSale(db::Conn& mt, const std::string& sale_id,
                              const std::vector<checkout::StockUse>& uses) {
  const Time now = Time::Now();
  std::vector<StockChange> changes;
  changes.reserve(uses.size());
  for (const checkout::StockUse& use : uses) {
    StockChange change;
    change.product_id = use.product_id;
    change.quantity = -use.quantity;
    change.type = std::string(domain::kStockMovementSale);
    change.reference_type = std::string(domain::kReferenceTypeSale);
    change.reference_id = sale_id;
    change.notes = use.notes;
    change.at = now;
    changes.push_back(std::move(change));
  }
  auto applied = StockRepository::ApplyChanges(mt, changes);
  for (size_t i = 0; i < applied.size(); ++i) {
    if (applied[i]) continue;
    const Error& why = applied[i].error();
    // A full disk or a lock passes: the whole deduction is made again later.
    if (db::IsDiskFull(why) || db::IsBusy(why)) {
      return Fail("descontando stock de " + uses[i].product_id, why);
    }
    // One line per product left as it was; the others are taken off all the same.
    log::Printf("[stock-hook] warning: stock deduction failed for sale {}: {} of {}: {}", sale_id,
                uses[i].quantity, uses[i].product_id, why.Message());
  }
  return true;
}

Result<SettleReport> SettleOwedEffects(const db::TxDB& tx_db, const db::MtDB& mt_db,
                                       bool at_start) {
  SettleReport report;
  if (at_start) {
    // Nothing owed and no receipt left: a start writes nothing and takes no write lock
    // (another program may hold one on either file).
    auto pending = tx_db.WithConn(
        [](db::Conn& c) { return c.QueryInt("SELECT COUNT(*) FROM sale_effects_pending"); });
    auto receipts = mt_db.WithConn(
        [](db::Conn& c) { return c.QueryInt("SELECT COUNT(*) FROM sale_effects_applied"); });
    if (pending && receipts && *pending == 0 && *receipts == 0) return report;
  }
  std::vector<std::string> settled;  // pending rows whose receipt is committed, or without sale
  // Kept for the receipts' clean-up; the pool puts its wait back when it returns.
  auto mt = mt_db.Acquire();
  if (!mt) return std::unexpected(mt.error());
  if (!at_start) {
    if (auto st =
            (*mt)->ExecScript("PRAGMA busy_timeout = " + std::to_string(kSaleMasterDataWaitMs));
        !st) {
      return std::unexpected(st.error());
    }
  }
  {
    // The write lock first: a sale whose payment is in flight holds it until it is paid.
    auto mt_tx = (*mt)->Begin();
    if (!mt_tx) return std::unexpected(mt_tx.error());
    auto owed = tx_db.WithConn([](db::Conn& c) {
      return c.QueryList(
          "SELECT p.sale_id, p.stock_uses, p.promotion_ids, EXISTS (SELECT 1 FROM sales s WHERE "
          "s.id = p.sale_id) FROM sale_effects_pending p ORDER BY p.rowid",
          [](db::Row& r) {
            return Owed{r.Text(0), r.Text(1), r.Text(2), r.Int(3) != 0};
          });
    });
    if (!owed) return std::unexpected(owed.error());
    for (const Owed& one : *owed) {
      auto paid = (*mt)->QueryInt("SELECT COUNT(*) FROM sale_effects_applied WHERE sale_id = ?",
                                  one.sale_id);
      if (!paid) return std::unexpected(paid.error());
      // Paid before, or a sale a wipe or restore took away: nothing is owed.
      if (*paid > 0 || !one.stored) {
        settled.push_back(one.sale_id);
        continue;
      }
      auto done = Pay(**mt, one);
      if (!done) return std::unexpected(done.error());
      if (!*done) continue;
      log::Printf(
          "[checkout] la venta {} recibió ahora sus usos de promoción y su descuento de stock",
          one.sale_id);
      ++report.paid;
      settled.push_back(one.sale_id);
    }
    if (auto st = mt_tx->Commit(); !st) return std::unexpected(st.error());
  }
  report.forgotten = static_cast<int64_t>(settled.size()) - report.paid;
  if (auto st = tx_db.WithTx([&](db::Conn& c) { return ForgetPaidEffects(c, settled); }); !st) {
    // Paid all the same: the receipts keep them from being paid twice.
    log::Printf("[checkout] no se pudo despejar lo pendiente de las ventas: {}",
                st.error().Message());
    return report;
  }
  // A receipt is kept only while its pending row is: at start every receipt without one goes.
  Status cleared = Ok();
  if (at_start) {
    auto left = tx_db.WithConn([](db::Conn& c) {
      return c.QueryList("SELECT sale_id FROM sale_effects_pending",
                         [](db::Row& r) { return r.Text(0); });
    });
    if (!left) return report;
    cleared = (*mt)->Exec(
        "DELETE FROM sale_effects_applied WHERE sale_id NOT IN (SELECT value FROM json_each(?))",
        IdList(*left));
  } else if (!settled.empty()) {
    cleared = (*mt)->Exec(
        "DELETE FROM sale_effects_applied WHERE sale_id IN (SELECT value FROM json_each(?))",
        IdList(settled));
  }
  if (!cleared) {
    log::Printf("[checkout] no se pudieron despejar los recibos de stock: {}",
                cleared.error().Message());
  }
  return report;
}

}  // namespace pos::sqlite
