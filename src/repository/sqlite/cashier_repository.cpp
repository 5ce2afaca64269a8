#include "repository/sqlite/cashier_repository.h"

#include "base/log.h"
#include "base/time.h"
#include "domain/errors.h"
#include "domain/roles.h"
#include "domain/user_names.h"
#include "platform/db/conn.h"
#include "repository/sqlite/cashier_pin.h"
#include "repository/sqlite/write_refusals.h"

namespace pos::sqlite {

namespace {

using domain::Cashier;

constexpr std::string_view kSelect =
    "SELECT id, branch_id, name, pin, COALESCE(role, 'cajero'), is_active, created_at, "
    "updated_at FROM cashiers ";

Cashier ScanCashier(db::Row& r) {
  Cashier c;
  c.id = r.Text(0);
  c.branch_id = r.Text(1);
  c.name = r.Text(2);
  c.pin = r.Text(3);
  c.role = domain::ParseRole(r.Text(4));
  c.is_active = r.FlagOrFalse(5);
  c.created_at = r.TimestampOrZero(6);
  c.updated_at = r.TimestampOrZero(7);
  return c;
}

std::string StoredRole(const domain::Role& role) {
  return role.empty() ? std::string(domain::kRoleCajero) : role;
}

}  // namespace

Result<std::vector<Cashier>> CashierRepository::GetAll() {
  return db_.QueryList(std::string(kSelect) + "WHERE is_active = 1 ORDER BY name", ScanCashier);
}

Result<std::vector<Cashier>> CashierRepository::GetAllIncludingInactive() {
  return db_.QueryList(std::string(kSelect) + "ORDER BY name", ScanCashier);
}

Result<Cashier> CashierRepository::GetByID(const std::string& id) {
  return db_.QueryOne(std::string(kSelect) + "WHERE id = ?", ScanCashier, id);
}

Result<Cashier> CashierRepository::GetByName(const std::string& name) {
  // Names match as the console keeps them unique (case and blanks at the ends ignored), which
  // the database's lower() cannot do beyond A-Z; a till has a few dozen users.
  auto active = GetAll();
  if (!active) return std::unexpected(active.error());
  const Cashier* found = nullptr;
  for (const Cashier& c : *active) {
    if (!domain::SameUserName(c.name, name)) continue;
    // Two users of one name (brought by an older version) sign neither in: the PIN of one must
    // never open the other's session.
    if (found) return Fail("hay dos usuarios activos con el nombre " + c.name);
    found = &c;
  }
  if (!found) return std::unexpected(domain::ErrNoRows());
  return *found;
}

Result<Cashier> CashierRepository::ValidatePIN(const std::string& id, const std::string& pin) {
  auto found =
      db_.QueryOne(std::string(kSelect) + "WHERE id = ? AND is_active = 1", ScanCashier, id);
  if (!found) return found;
  Cashier c = std::move(*found);
  // The comparison happens here, never in SQL; a wrong PIN looks exactly like a missing row.
  if (!PinMatches(c.pin, pin)) return std::unexpected(domain::ErrNoRows());
  if (IsPlainPin(c.pin)) {
    // A PIN brought in plain (imports, restores, catalogue pulls) is stored hashed from now on.
    // Only the value just checked is replaced, so a concurrent change of the PIN is kept.
    auto hash = HashPin(pin);
    if (!hash) {
      log::Printf("warning: cannot hash the PIN of cashier {}: {}", c.id, hash.error().Message());
      return c;
    }
    auto changed =
        db_.ExecChanges("UPDATE cashiers SET pin = ? WHERE id = ? AND pin = ?", *hash, c.id, c.pin);
    if (!changed) {
      log::Printf("warning: cannot store the hashed PIN of cashier {}: {}", c.id,
                  changed.error().Message());
    } else if (*changed > 0) {
      c.pin = std::move(*hash);
    }
  }
  return c;
}

Status CashierRepository::Create(const Cashier& c) {
  // A user belongs to the branch the settings name (branch.id), which must be a stored one.
  const std::string missing =
      "La sucursal \"" + c.branch_id + "\" de la configuración (branch.id) no existe";
  return WordRefusal(
      db_.Exec("INSERT INTO cashiers (id, branch_id, name, pin, role, is_active, created_at, "
               "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               c.id, c.branch_id, c.name, c.pin, StoredRole(c.role), c.is_active, c.created_at,
               c.updated_at),
      {.what = "creando usuario", .missing = missing, .taken = {}});
}

Status CashierRepository::Update(const Cashier& c) {
  return db_.Exec("UPDATE cashiers SET name=?, pin=?, role=?, is_active=?, updated_at=? WHERE id=?",
                  c.name, c.pin, StoredRole(c.role), c.is_active, Time::Now(), c.id);
}

Status CashierRepository::Delete(const std::string& id) {
  return db_.Exec("UPDATE cashiers SET is_active = 0, updated_at = ? WHERE id = ?", Time::Now(),
                  id);
}

}  // namespace pos::sqlite
