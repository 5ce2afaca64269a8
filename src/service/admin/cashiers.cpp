#include "base/id.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "service/admin/admin_service.h"

namespace pos::service {

namespace {

// Only "admin" exactly keeps its rights; everything else, "root" included, is a cashier: the
// root login lives in the configuration, never in the cashier table.
domain::Role StoredCashierRole(const domain::Role& role) {
  return role == domain::kRoleAdmin ? std::string(domain::kRoleAdmin)
                                    : std::string(domain::kRoleCajero);
}

Status PrepareCashier(domain::Cashier& cashier) {
  cashier.role = StoredCashierRole(cashier.role);
  auto pin = EnsureHashedPIN(cashier.pin);
  if (!pin) return std::unexpected(pin.error());
  cashier.pin = std::move(*pin);
  return Ok();
}

}  // namespace

bool IsWellFormedBcryptHash(std::string_view s) {
  return crypto::IsWellFormedBcryptHash(s);
}

// A value that merely starts like a hash ("$2b$1234") would otherwise be stored as if it were
// one and no PIN could ever match it; such a value is a PIN like any other.
Result<std::string> EnsureHashedPIN(const std::string& pin) {
  const std::string trimmed = text::Trim(pin);
  if (trimmed.empty()) return Fail("la clave es obligatoria");
  if (IsWellFormedBcryptHash(trimmed)) return trimmed;
  return crypto::BcryptHash(trimmed, crypto::kBcryptCost);
}

Status AdminService::CreateCashier(domain::Cashier& cashier) {
  if (auto st = PrepareCashier(cashier); !st) return st;
  const Time now = Time::Now();
  cashier.id = NewID();
  cashier.created_at = now;
  cashier.updated_at = now;
  cashier.is_active = true;
  return repos_.cashiers->Create(cashier);
}

Status AdminService::UpdateCashier(domain::Cashier& cashier) {
  if (auto st = PrepareCashier(cashier); !st) return st;
  return repos_.cashiers->Update(cashier);
}

}  // namespace pos::service
