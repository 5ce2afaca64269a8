// Fills a data folder with N completed sales of 1 to 4 lines each, spread over the last 30
// days, and a catalogue of M products in nine categories (the first, the selling screen's
// landing one, holds a ninth of them, as a shop's largest does), on the project's own schema:
// the growth script then starts the server on it. One transaction per database and prepared
// statements, so a million sales take seconds, not hours.
//
//   growth_seed <data folder> <sales> [products]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/time.h"
#include "platform/db/db.h"
#include "platform/db/migrate.h"
#include "platform/db/panel_summary.h"

namespace {

using namespace pos;

constexpr int kProducts = 200;
constexpr const char* kMethods[] = {"cash", "card", "debit", "transfer"};

Status Seed(db::Conn& c, int64_t sales) {
  auto tx = c.Begin();
  if (!tx) return std::unexpected(tx.error());
  if (auto s = c.ExecScript("INSERT OR IGNORE INTO shifts (id, terminal_id, cashier_id, status) "
                            "VALUES ('growth-shift', 't-1', 'cashier-001', 'closed')");
      !s) {
    return s;
  }
  auto sale = c.Prepare(
      "INSERT INTO sales (id, terminal_id, terminal_name, branch_id, branch_name, shift_id, "
      "cashier_id, folio_number, subtotal, discount_total, total, status, created_at, "
      "updated_at) VALUES (?, 't-1', 'Caja 1', 'br-1', 'Centro', 'growth-shift', "
      "'cashier-001', ?, ?, ?, ?, 'completed', ?, ?)");
  auto line = c.Prepare(
      "INSERT INTO sale_items (id, sale_id, product_id, product_name, sku, quantity, unit_price, "
      "subtotal, total, sort_order, created_at, cart_discount_share) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto pay = c.Prepare(
      "INSERT INTO payments (id, sale_id, method, amount, change_given, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  if (!sale || !line || !pay) return Fail("preparing the seed statements");
  const Time now = Time::Now();
  const int64_t span = 30LL * 86400;  // the panel's default window
  for (int64_t i = 0; i < sales; ++i) {
    const std::string id = "g" + std::to_string(i);
    const Time at = Time::FromUnixLocal(now.Unix() - (i * 7919) % span);
    const int lines = 1 + static_cast<int>(i % 4);
    int64_t subtotal = 0;
    int64_t discount = 0;
    int64_t totals[4];
    int64_t shares[4];
    int products[4];
    int64_t quantities[4];
    int64_t prices[4];
    for (int l = 0; l < lines; ++l) {
      products[l] = static_cast<int>((i * 31 + l * 7) % kProducts);
      quantities[l] = 1 + (i + l) % 3;
      prices[l] = (500 + products[l] * 10) * 100;
      totals[l] = quantities[l] * prices[l];
      subtotal += totals[l];
      // One sale in five had 10% off the whole cart, shared over its lines.
      shares[l] = i % 5 == 0 ? totals[l] / 1000 * 100 : 0;
      discount += shares[l];
    }
    const int64_t total = subtotal - discount;
    // The sale before its lines and payment: they refer to it.
    if (auto s = sale->Reset(); !s) return s;
    if (auto s = sale->BindAll(id, i + 1, subtotal, discount, total, at, at); !s) return s;
    if (auto n = sale->Run(); !n) return std::unexpected(n.error());
    for (int l = 0; l < lines; ++l) {
      const std::string p = std::to_string(products[l]);
      if (auto s = line->Reset(); !s) return s;
      if (auto s = line->BindAll(id + "-" + std::to_string(l), id, "prod-g" + p, "Producto " + p,
                                 "SKU" + p, quantities[l], prices[l], totals[l], totals[l], l, at,
                                 shares[l]);
          !s) {
        return s;
      }
      if (auto n = line->Run(); !n) return std::unexpected(n.error());
    }
    const char* method = kMethods[i % 4];
    const int64_t handed = i % 4 == 0 ? (total / 1000000 + 1) * 1000000 : total;
    if (auto s = pay->Reset(); !s) return s;
    if (auto s = pay->BindAll("p" + id, id, method, handed, handed - total, at); !s) return s;
    if (auto n = pay->Run(); !n) return std::unexpected(n.error());
  }
  return tx->Commit();
}

constexpr int kCategories = 9;
constexpr const char* kWords[] = {"Helado", "Ñandú", "Café",    "Té verde",  "Jugo", "Pan",
                                  "Queso",  "Leche", "Galleta", "Chocolate", "Agua", "Bebida"};

// Products "p000000"... named "<word> <n % 997> <n>", so that a search finds a few of them
// ("chocolate 99") or a twelfth ("ela").
Status SeedCatalog(db::Conn& c, int64_t products) {
  auto tx = c.Begin();
  if (!tx) return std::unexpected(tx.error());
  for (int k = 0; k < kCategories; ++k) {
    if (auto s = c.Exec("INSERT OR IGNORE INTO categories (id, name, sort_order) VALUES (?, ?, ?)",
                        "cat-" + std::to_string(k), "Categoría " + std::to_string(k),
                        static_cast<int64_t>(k));
        !s) {
      return s;
    }
  }
  auto product = c.Prepare(
      "INSERT INTO products (id, category_id, sku, barcode, name, price, type) "
      "VALUES (?, ?, ?, ?, ?, ?, 'simple')");
  if (!product) return Fail("preparing the product statement");
  for (int64_t i = 0; i < products; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "p%06lld", static_cast<long long>(i));
    char barcode[32];
    std::snprintf(barcode, sizeof barcode, "780%09lld", static_cast<long long>(i));
    const std::string name =
        std::string(kWords[i % 12]) + " " + std::to_string(i % 997) + " " + std::to_string(i);
    if (auto s = product->Reset(); !s) return s;
    if (auto s = product->BindAll(std::string(id), "cat-" + std::to_string(i % kCategories),
                                  "SKU-" + std::string(id), std::string(barcode), name,
                                  static_cast<int64_t>(100000 + i));
        !s) {
      return s;
    }
    if (auto n = product->Run(); !n) return std::unexpected(n.error());
  }
  return tx->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <data folder> <sales> [products]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t sales = std::strtoll(argv[2], nullptr, 10);
  const int64_t products = argc == 4 ? std::strtoll(argv[3], nullptr, 10) : 0;
  auto tx = db::OpenTxDB(dir + "/pos-tx.db");
  auto mt = db::OpenMtDB(dir + "/pos-mt.db");
  if (!tx || !mt || !db::MigrateTx(*tx) || !db::MigrateMt(*mt)) {
    std::fprintf(stderr, "cannot open the databases in %s\n", dir.c_str());
    return 1;
  }
  // Seeded without the panel's summaries, at the pace of plain inserts: the server fills them
  // from the stored sales when it upgrades the file at start.
  auto st = tx->WithConn([&](db::Conn& c) -> Status {
    if (auto dropped = db::DropPanelSummaries(c); !dropped) return dropped;
    return Seed(c, sales);
  });
  if (!st) {
    std::fprintf(stderr, "seeding: %s\n", st.error().Message().c_str());
    return 1;
  }
  st = mt->WithConn([&](db::Conn& c) { return SeedCatalog(c, products); });
  if (!st) {
    std::fprintf(stderr, "seeding the catalogue: %s\n", st.error().Message().c_str());
    return 1;
  }
  tx->Close();
  mt->Close();
  return 0;
}
