/*
 * Gives a database the rows a till needs to work: company, branch, terminal, a sample customer,
 * the payment methods and, if a PIN is configured, a test cashier. The settings supply the ids and
 * names of the shop, the constants here the rest. The PIN is prepared first, then a read-only look
 * decides whether anything is lacking, and only then does one transaction insert the rows, parents
 * before children. Existing rows are left as they are, so the work can be repeated at each start.
 */
#include <fmt/core.h>

#include <algorithm>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "crypto/crypto.h"
#include "domain/user_names.h"
#include "platform/db/seed.h"

namespace pos::db {

namespace {

constexpr std::string_view kShopPhone = "+56 2 2345 6789";
constexpr std::string_view kCompanyEmail = "contacto@ejemplo.cl";
constexpr std::string_view kTestCustomerEmail = "cliente.prueba@ejemplo.cl";
constexpr std::string_view kTestCashierId = "cashier-001";
constexpr std::string_view kTestCashierName = "Cajero Prueba";

// A row of payment_methods as it is bound below. The three numbers go into the table unchanged,
// with requires_reference and quick_access used as 0 or 1.
struct SeedPaymentMethod {
  std::string_view id, code, label, color, icon, terminal;
  int requires_reference, sort_order, quick_access;
};

// The steps of ten in sort_order leave room for further methods in between, and 90 keeps the
// catch-all last. A method added here reaches databases already seeded at their next start,
// because the check looks for each entry.
constexpr SeedPaymentMethod kPaymentMethods[] = {
    {"pm-cash", "cash", "Efectivo", "#F59E0B", "\U0001F4B5", "", 0, 10, 1},
    {"pm-debit", "debit", "Débito", "#22C55E", "\U0001F4B3", "transbank", 0, 20, 1},
    {"pm-credit", "credit", "Crédito", "#3B82F6", "\U0001F4B3", "transbank", 0, 30, 1},
    {"pm-mpqr", "mercadopago_qr", "Mercado Pago QR", "#F97316", "\U0001F4F2", "mpago_qr", 0, 40, 0},
    {"pm-other", "other", "Otro", "#94A3B8", "\U0001F4BC", "", 0, 90, 0},
};

}  // namespace

// Needs a non-null `cfg`, which it only reads. A name or address changed in the settings later
// doesn't reach rows already stored, as the inserts ignore existing ids.
Status SeedOperationalData(const MtDB& db, const SeedSettings* cfg) {
  if (cfg == nullptr) return Fail("config is required");
  const std::string now = FormatDBTime(Time::Now());
  // A PIN of nothing but blanks becomes empty here and then counts as not configured, so no test
  // cashier is written.
  const std::string pin = text::Trim(cfg->test_cashier_pin);

  // The hash is worked out before the connection is taken: bcrypt takes a while.
  std::string stored_pin;
  if (!pin.empty()) {
    // The setting may hold the PIN itself or its bcrypt hash. A hash is stored as it stands:
    // hashing it again would make the stored value match the hash text instead of the PIN.
    if (crypto::IsBcryptHash(pin)) {
      stored_pin = pin;
    } else {
      auto h = crypto::BcryptHash(pin);
      // Ends the seeding before anything is written, so a failed hash never leaves a cashier with
      // an empty or plain PIN.
      if (!h) return Fail(fmt::format("seed cashier {} error", kTestCashierId), h.error());
      stored_pin = *h;
    }
  }

  // A start with every row in place writes nothing and takes no write lock: another program
  // may hold one on the file.
  auto missing = db.WithConn([&](Conn& c) -> Result<bool> {
    auto n = c.QueryInt(
        "SELECT (SELECT COUNT(*) FROM companies WHERE id = ?) + (SELECT COUNT(*) FROM branches "
        "WHERE id = ?) + (SELECT COUNT(*) FROM terminals WHERE id = ?) + (SELECT COUNT(*) FROM "
        "customers WHERE id = 'customer-001') + (SELECT COUNT(*) FROM cashiers WHERE id = ?)",
        cfg->company_id, cfg->branch_id, cfg->terminal_id, kTestCashierId);
    if (!n) return std::unexpected(n.error());
    // With a PIN configured all five rows are expected: if only the cashier is lacking, the sum is
    // 4 and the transaction runs.
    if (*n < (stored_pin.empty() ? 4 : 5)) return true;
    for (const auto& pm : kPaymentMethods) {
      // A method that the shop keeps under another id but with the same code counts as present, so
      // it doesn't cause a write at each start.
      auto have = c.QueryInt("SELECT COUNT(*) FROM payment_methods WHERE id = ? OR code = ?", pm.id,
                             pm.code);
      if (!have) return std::unexpected(have.error());
      if (*have == 0) return true;
    }
    return false;
  });
  // A test cashier whose name a user of the shop's own has stays unwritten: the check below
  // says so again at each start, as it always did.
  if (missing && !*missing) return Ok();

  return db.WithTx([&](Conn& c) -> Status {
    // The company comes first because the branch refers to it, and the terminal in turn refers to
    // the branch. The settings hold one address, which serves company and branch alike.
    if (auto s = c.Exec("INSERT OR IGNORE INTO companies (id, name, tax_id, address, phone, email, "
                        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        cfg->company_id, cfg->company_name, cfg->company_tax_id,
                        cfg->branch_address, kShopPhone, kCompanyEmail, now, now);
        !s) {
      return Fail("seed company error", s.error());
    }
    if (auto s = c.Exec("INSERT OR IGNORE INTO branches (id, company_id, name, address, phone, "
                        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                        cfg->branch_id, cfg->company_id, cfg->branch_name, cfg->branch_address,
                        kShopPhone, now, now);
        !s) {
      return Fail("seed branch error", s.error());
    }
    if (auto s = c.Exec("INSERT OR IGNORE INTO terminals (id, branch_id, name, is_active, "
                        "created_at, updated_at) VALUES (?, ?, ?, 1, ?, ?)",
                        cfg->terminal_id, cfg->branch_id, cfg->terminal_name, now, now);
        !s) {
      return Fail("seed terminal error", s.error());
    }
    if (!stored_pin.empty()) {
      // People log in by name: a user of the shop's own who has it keeps it alone.
      auto others = c.QueryList(
          "SELECT name FROM cashiers WHERE id <> ?", [](Row& r) { return r.TextOrEmpty(0); },
          kTestCashierId);
      if (!others)
        return Fail(fmt::format("seed cashier {} error", kTestCashierId), others.error());
      // The names are compared here and not in SQL so that domain::SameUserName alone decides what
      // counts as the same name. The test cashier's own row was left out by the query, otherwise
      // it would clash with itself on a later run.
      const auto taken = std::find_if(others->begin(), others->end(), [](const std::string& n) {
        return domain::SameUserName(n, kTestCashierName);
      });
      // A taken name is no failure: it is logged and the transaction goes on with the customer and
      // the payment methods.
      if (taken != others->end()) {
        log::Printf("Advertencia: no se creó el cajero de prueba {}: {}", kTestCashierId,
                    domain::UserNameTakenMessage(*taken));
      } else {
        // If cashier-001 exists, its stored PIN stays. Configuring another PIN therefore doesn't
        // change the one in the database.
        if (auto s = c.Exec("INSERT OR IGNORE INTO cashiers (id, branch_id, name, pin, is_active, "
                            "created_at, updated_at) VALUES (?, ?, ?, ?, 1, ?, ?)",
                            kTestCashierId, cfg->branch_id, kTestCashierName, stored_pin, now, now);
            !s) {
          return Fail(fmt::format("seed cashier {} error", kTestCashierId), s.error());
        }
        log::Printf(
            "Advertencia: existe el cajero de prueba {} porque auth.test_cashier_pin está "
            "configurado; bórrelo de la configuración en producción",
            kTestCashierId);
      }
    }
    // The id must stay the same as in the count above, or the customer would look absent at each
    // start.
    if (auto s = c.Exec("INSERT OR IGNORE INTO customers (id, name, tax_id, email, phone, is_vip, "
                        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
                        "customer-001", "Cliente Prueba", "11111111-1", kTestCustomerEmail,
                        "+56 9 0000 0000", now, now);
        !s) {
      return Fail("seed customer error", s.error());
    }
    for (const auto& pm : kPaymentMethods) {
      auto s = c.Exec(
          "INSERT OR IGNORE INTO payment_methods (id, code, label, color, icon, terminal, "
          "requires_reference, sort_order, quick_access, is_active, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
          pm.id, pm.code, pm.label, pm.color, pm.icon, pm.terminal, pm.requires_reference,
          pm.sort_order, pm.quick_access, now, now);
      if (!s) return Fail(fmt::format("seed payment_method {} error", pm.code), s.error());
    }
    return Ok();
  });
}

}  // namespace pos::db
