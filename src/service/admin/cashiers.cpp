#include "base/id.h"
#include "base/text.h"
#include "crypto/crypto.h"
#include "domain/errors.h"
#include "domain/user_names.h"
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
  auto name = domain::NormalUserName(cashier.name);
  if (!name) return std::unexpected(name.error());
  cashier.name = std::move(*name);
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
  if (trimmed.empty()) return Fail(Error("la clave es obligatoria", domain::ErrRefused()));
  if (IsWellFormedBcryptHash(trimmed)) return trimmed;
  return crypto::BcryptHash(trimmed, crypto::kBcryptCost);
}

// Another user (any other id) with the same name, active or not: a retired user may be
// switched on again, and two of one name could then not both log in.
Status AdminService::RefuseTakenName(const domain::Cashier& cashier) {
  auto all = repos_.cashiers->GetAllIncludingInactive();
  if (!all) return Fail("leyendo los usuarios", all.error());
  for (const domain::Cashier& other : *all) {
    if (other.id != cashier.id && domain::SameUserName(other.name, cashier.name)) {
      return Fail(Error(domain::UserNameTakenMessage(other.name), domain::ErrRefused()));
    }
  }
  return Ok();
}

Status AdminService::CreateCashier(domain::Cashier& cashier) {
  if (auto st = PrepareCashier(cashier); !st) return st;
  std::lock_guard lock(cashier_names_mu_);
  cashier.id.clear();
  if (auto st = RefuseTakenName(cashier); !st) return st;
  const Time now = Time::Now();
  cashier.id = NewID();
  cashier.created_at = now;
  cashier.updated_at = now;
  cashier.is_active = true;
  return repos_.cashiers->Create(cashier);
}

Status AdminService::UpdateCashier(domain::Cashier& cashier) {
  if (auto st = PrepareCashier(cashier); !st) return st;
  std::lock_guard lock(cashier_names_mu_);
  if (auto st = RefuseTakenName(cashier); !st) return st;
  return repos_.cashiers->Update(cashier);
}

}  // namespace pos::service
