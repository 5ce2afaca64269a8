/*
 * Passes the back office's requests on to the repositories, putting the rules for a write in front
 * of them: texts are normalised, then products and promotions must pass the till's own checks. An
 * update works on a copy of the const record it is given, while a single creation fills the
 * caller's record in place, so the caller sees the new id. Steps run in order and the first
 * failure ends the operation, so nothing is written after a refused check. Payment methods have
 * one step more: after the row is written, the catalogue the process keeps in memory is loaded
 * again.
 */
#include "service/admin/admin_service.h"

#include "base/id.h"
#include "base/log.h"
#include "base/time.h"
#include "core/checkout/promotion_bounds.h"
#include "core/checkout/till_writes.h"
#include "domain/errors.h"
#include "domain/payment_catalog.h"
#include "domain/record_texts.h"
#include "platform/db/conn.h"

namespace pos::service {

// The methods dereference these pointers without testing them, so each repository must be set
// before a method that uses it is called.
AdminService::AdminService(AdminRepositories repos) : repos_(std::move(repos)) {}

// DeactivateAllPromotions refuses to run until this has supplied a master handle; the methods that
// go through a repository do not look at it.
void AdminService::SetDB(db::MtDB mt, db::TxDB tx) {
  db_ = std::move(mt);
  tx_db_ = std::move(tx);
}
void AdminService::SetTxDBPath(std::string path) {
  tx_db_path_ = std::move(path);
}
void AdminService::SetReseedFunc(ReseedFunc reseed) {
  reseed_ = std::move(reseed);
}
void AdminService::SetCatalogSync(std::vector<std::string> files, std::string branch_id,
                                  std::string terminal_id) {
  sync_files_ = std::move(files);
  meta_branch_ = std::move(branch_id);
  meta_terminal_ = std::move(terminal_id);
}
void AdminService::SetBackupDir(std::string dir) {
  backup_dir_ = std::move(dir);
}
void AdminService::SetRepublisher(std::shared_ptr<const Republisher> republisher) {
  republisher_ = std::move(republisher);
}

// With a republisher the whole job is handed over. The fallback can only log a failed reload,
// since there is no status to return, and the previous catalogue then stays in use.
void AdminService::Republish() {
  if (republisher_) return republisher_->Republish();
  if (auto st = ReloadPaymentCatalog(); !st) {
    log::Printf("[admin] catálogo de medios de pago sin recargar: {}", st.error().Message());
  }
}

// ---- forwarding ----

Result<std::vector<domain::Product>> AdminService::ListProducts() {
  return repos_.products->GetAllIncludingInactive();
}
Result<domain::Product> AdminService::GetProduct(const std::string& id) {
  return repos_.products->GetByID(id);
}
Status AdminService::UpdateProduct(const domain::Product& given) {
  domain::Product p = given;
  // Normalised before the check, so that what is checked is exactly what is stored.
  if (auto st = domain::NormalizeTexts(p); !st) return st;
  // What was typed and the till cannot sell is the user's to fix.
  if (auto st = checkout::CheckSoldProduct(p); !st) {
    // Keeps the check's message but attaches ErrRefused, which lets a caller tell input to correct
    // from a database failure.
    return Fail(Error(st.error().Message(), domain::ErrRefused()));
  }
  return repos_.products->Update(p);
}
Status AdminService::DeleteProduct(const std::string& id) {
  return repos_.products->Delete(id);
}

Result<std::vector<domain::Category>> AdminService::ListCategories() {
  return repos_.categories->GetAll();
}
Result<domain::Category> AdminService::GetCategory(const std::string& id) {
  return repos_.categories->GetByID(id);
}
Status AdminService::UpdateCategory(const domain::Category& given) {
  domain::Category c = given;
  if (auto st = domain::NormalizeTexts(c); !st) return st;
  return repos_.categories->Update(c);
}
Status AdminService::DeleteCategory(const std::string& id) {
  return repos_.categories->Delete(id);
}

Result<std::vector<domain::Cashier>> AdminService::ListCashiers() {
  return repos_.cashiers->GetAllIncludingInactive();
}
Result<domain::Cashier> AdminService::GetCashier(const std::string& id) {
  return repos_.cashiers->GetByID(id);
}
Status AdminService::DeleteCashier(const std::string& id) {
  return repos_.cashiers->Delete(id);
}

Result<std::vector<domain::Customer>> AdminService::ListCustomers() {
  return repos_.customers->GetAll();
}
Result<domain::Customer> AdminService::GetCustomer(const std::string& id) {
  return repos_.customers->GetByID(id);
}
Status AdminService::UpdateCustomer(const domain::Customer& given) {
  domain::Customer c = given;
  if (auto st = domain::NormalizeTexts(c); !st) return st;
  return repos_.customers->Update(c);
}
Status AdminService::DeleteCustomer(const std::string& id) {
  return repos_.customers->Delete(id);
}
Result<std::vector<domain::Shift>> AdminService::ListShifts() {
  return repos_.shifts->GetAll();
}

Result<std::vector<domain::PaymentMethodInfo>> AdminService::ListPaymentMethods() {
  return repos_.payment_methods->GetAll();
}
Result<domain::PaymentMethodInfo> AdminService::GetPaymentMethod(const std::string& id) {
  return repos_.payment_methods->GetByID(id);
}

Result<std::vector<domain::Promotion>> AdminService::ListPromotions() {
  return repos_.promotions->GetAll();
}
Result<domain::Promotion> AdminService::GetPromotion(const std::string& id) {
  return repos_.promotions->GetByID(id);
}
Status AdminService::UpdatePromotion(const domain::Promotion& given) {
  domain::Promotion p = given;
  if (auto st = domain::NormalizeTexts(p); !st) return st;
  // Unlike UpdateProduct, the check's error goes back as it is, without being wrapped again.
  if (auto st = checkout::CheckPromotion(p); !st) return st;
  return repos_.promotions->Update(p);
}
Status AdminService::DeletePromotion(const std::string& id) {
  return repos_.promotions->Delete(id);
}

// ---- customers ----

Status AdminService::CreateCustomer(domain::Customer& customer) {
  if (auto st = domain::NormalizeTexts(customer); !st) return st;
  // One reading of the clock serves both fields, so a new row starts with equal creation and
  // update times.
  const Time now = Time::Now();
  // Replaces any id the caller had set.
  customer.id = NewID();
  customer.created_at = now;
  customer.updated_at = now;
  return repos_.customers->Create(customer);
}

// ---- payment methods ----

namespace {

// The store holds one method per code; a write that would make a second is the user's to fix.
// (The database names the column whose value is taken; an identifier taken is no such case.)
Status PaymentMethodWritten(Status st, const domain::PaymentMethodInfo& method) {
  // Success is tested first because only a failure has an error to read. A violation that names
  // payment_methods.id, for instance, goes back unchanged; only one that names
  // payment_methods.code becomes the refusal below.
  if (st || !db::IsUniqueViolation(st.error()) ||
      st.error().Message().find("payment_methods.code") == std::string::npos) {
    return st;
  }
  return Fail(
      Error("Ya existe un medio de pago con el código " + method.method, domain::ErrRefused()));
}

}  // namespace

Status AdminService::CreatePaymentMethod(domain::PaymentMethodInfo& method) {
  if (auto st = domain::NormalizeTexts(method); !st) return st;
  // An id given by the caller is kept, unlike in CreateCustomer.
  if (method.id.empty()) method.id = NewID();
  if (method.color.empty()) method.color = std::string(kDefaultCategoryColor);
  if (auto st = PaymentMethodWritten(repos_.payment_methods->Create(method), method); !st) {
    return st;
  }
  // The row is already stored here, so an error from the reload does not mean that the creation
  // failed.
  return ReloadPaymentCatalog();
}

Status AdminService::UpdatePaymentMethod(const domain::PaymentMethodInfo& given) {
  domain::PaymentMethodInfo method = given;
  if (auto st = domain::NormalizeTexts(method); !st) return st;
  if (auto st = PaymentMethodWritten(repos_.payment_methods->Update(method), method); !st) {
    return st;
  }
  return ReloadPaymentCatalog();
}

Status AdminService::DeletePaymentMethod(const std::string& id) {
  // A failed delete returns before the reload and leaves the catalogue alone.
  if (auto st = repos_.payment_methods->Delete(id); !st) return st;
  return ReloadPaymentCatalog();
}

Status AdminService::ReloadPaymentCatalog() {
  auto all = repos_.payment_methods->GetAll();
  if (!all) return std::unexpected(all.error());
  domain::ResetPaymentMethodCatalog(*all);
  return Ok();
}

// ---- promotions ----

Status AdminService::CreatePromotion(domain::Promotion& promotion) {
  if (auto st = domain::NormalizeTexts(promotion); !st) return st;
  // Checked before the id and times are set, so a refused promotion keeps the ones it came with.
  if (auto st = checkout::CheckPromotion(promotion); !st) return st;
  const Time now = Time::Now();
  promotion.id = NewID();
  promotion.created_at = now;
  promotion.updated_at = now;
  return repos_.promotions->Create(promotion);
}

Status AdminService::CreatePromotions(std::vector<domain::Promotion>& promotions) {
  const Time now = Time::Now();
  for (domain::Promotion& p : promotions) {
    // Checks and stamps in one pass, with the write after the loop. If the second of three is
    // refused, nothing is stored, yet the first already carries its new id and times in the
    // caller's vector.
    if (auto st = checkout::CheckPromotion(p); !st) return st;
    p.id = NewID();
    p.created_at = now;
    p.updated_at = now;
  }
  return repos_.promotions->CreateAll(promotions);
}

Result<int64_t> AdminService::DeactivateAllPromotions() {
  if (!db_) return Fail("base de datos no disponible");
  // One statement on the master database instead of a write per promotion. The WHERE clause leaves
  // the updated_at of inactive rows untouched and keeps them out of the count: with 2 of 5 active
  // the result is 2, and a second call gives 0.
  auto n = db_.ExecChanges(
      "UPDATE promotions SET is_active = 0, updated_at = ? WHERE is_active = 1", Time::Now());
  if (!n) return std::unexpected(n.error());
  return *n;
}

}  // namespace pos::service
