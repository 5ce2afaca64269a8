#include "sync/sync_receiver.h"

#include "base/json.h"
#include "domain/cart_discount.h"
#include "domain/json.h"
#include "repository/sqlite/sale_item_repository.h"
#include "repository/sqlite/sale_payment_repository.h"
#include "repository/sqlite/sale_repository.h"

namespace pos::sync {

namespace {

constexpr char kSaleCompleted[] = "sale_completed";

// The envelope's identity wins over the sale's own where the envelope carries one.
void Overlay(domain::Sale& sale, const domain::SyncEnvelope& env) {
  auto take = [](std::string& field, const std::string& from) {
    if (!from.empty()) field = from;
  };
  take(sale.company_id, env.company_id);
  take(sale.branch_id, env.branch_id);
  take(sale.branch_name, env.branch_name);
  take(sale.terminal_id, env.terminal_id);
  take(sale.terminal_name, env.terminal_name);
  take(sale.local_code, env.local_code);
}

// Switches foreign keys back on when the sale's connection is done with, after its transaction
// (the pragma does nothing inside one) and before the lease gives the connection back.
struct ForeignKeysOn {
  db::Conn& conn;
  ~ForeignKeysOn() { (void)conn.Exec("PRAGMA foreign_keys = ON"); }
};

Result<bool> Exists(db::Conn& c, std::string_view sql, const std::string& id) {
  auto n = c.QueryInt(sql, id);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

Status InsertReceipt(db::Conn& c, const std::string& sale_id, const domain::SyncEnvelope& env,
                     const Time& received_at) {
  return c.Exec(
      "INSERT INTO sync_received (event_id, sale_id, event_type, branch_id, terminal_id, "
      "received_at) VALUES (?, ?, ?, ?, ?, ?)",
      env.event_id, sale_id, env.event_type, env.branch_id, env.terminal_id, received_at);
}

}  // namespace

Result<bool> SyncReceiver::AlreadyReceived(const std::string& event_id) const {
  return db_.WithConn([&](db::Conn& c) {
    return Exists(c, "SELECT COUNT(*) FROM sync_received WHERE event_id = ?", event_id);
  });
}

Result<ReceiveResult> SyncReceiver::Receive(const domain::SyncEnvelope& env) {
  if (env.event_id.empty()) return Fail("event_id requerido");
  if (!env.event_type.empty() && env.event_type != kSaleCompleted) {
    return ReceiveResult{"", true};
  }
  if (env.sale.empty()) return Fail("payload de venta vacío");
  // A cheap answer for the common resend; the transaction below checks again.
  auto seen = AlreadyReceived(env.event_id);
  if (!seen) return Fail("checking dedupe", seen.error());
  if (*seen) return ReceiveResult{"", true};

  auto value = json::Parse(env.sale);
  if (!value) return Fail("decodificando venta", value.error());
  auto decoded = domain::SaleFromJSON(*value);
  if (!decoded) return Fail("decodificando venta", decoded.error());
  domain::Sale sale = std::move(*decoded);
  if (sale.id.empty()) return Fail("la venta no tiene id");
  Overlay(sale, env);
  const Time received_at = Time::Now();
  sale.synced_at = received_at;
  return Persist(sale, env, received_at);
}

Result<ReceiveResult> SyncReceiver::Persist(const domain::Sale& sale,
                                            const domain::SyncEnvelope& env,
                                            const Time& received_at) const {
  auto lease = db_.Acquire();
  if (!lease) return Fail("obteniendo conexión", lease.error());
  db::Conn& conn = **lease;
  if (auto st = conn.Exec("PRAGMA foreign_keys = OFF"); !st) {
    return Fail("desactivando FKs", st.error());
  }
  ForeignKeysOn restore{conn};
  auto tx = conn.Begin();
  if (!tx) return Fail("iniciando transacción", tx.error());

  // Inside the write lock: a delivery that raced this one, or the same sale under another
  // event id, is a duplicate.
  auto seen = Exists(conn, "SELECT COUNT(*) FROM sync_received WHERE event_id = ?", env.event_id);
  if (!seen) return Fail("checking dedupe", seen.error());
  if (*seen) return ReceiveResult{"", true};
  auto stored = Exists(conn, "SELECT COUNT(*) FROM sales WHERE id = ?", sale.id);
  if (!stored) return Fail("checking dedupe", stored.error());
  if (*stored) {
    if (auto st = InsertReceipt(conn, sale.id, env, received_at); !st) {
      return Fail("registrando recepción", st.error());
    }
    if (auto st = tx->Commit(); !st) return std::unexpected(st.error());
    return ReceiveResult{"", true};
  }

  sqlite::SaleRepository sales(db_);
  if (auto st = sales.Create(*tx, sale); !st) return Fail("insertando venta", st.error());
  sqlite::SaleItemRepository items(db_);
  // Every row belongs to the sale it arrived in, whatever the record says.
  std::vector<domain::SaleItem> lines = sale.items;
  for (domain::SaleItem& line : lines) line.sale_id = sale.id;
  domain::AssignCartDiscountShares(lines, sale.total);
  if (auto st = items.CreateBatch(*tx, lines); !st) return Fail("insertando item", st.error());
  sqlite::PaymentRepository payments(db_);
  for (domain::Payment p : sale.payments) {
    p.sale_id = sale.id;
    if (auto st = payments.Create(*tx, p); !st) return Fail("insertando pago", st.error());
  }
  if (auto st = InsertReceipt(conn, sale.id, env, received_at); !st) {
    return Fail("registrando recepción", st.error());
  }
  if (auto st = tx->Commit(); !st) return std::unexpected(st.error());
  return ReceiveResult{sale.id, false};
}

}  // namespace pos::sync
