/*
 * Stores the payment methods and reads them back, all or active only, by id or by code. The reads
 * share one column list and one scan function, which also brings older spellings of the terminal
 * to one form. That happens on reading only: writes store the terminal as given, so rows may hold
 * any spelling.
 */
#include "repository/sqlite/payment_method_repository.h"

#include "base/text.h"
#include "base/time.h"
#include "domain/errors.h"
#include "platform/db/conn.h"

namespace pos::sqlite {

namespace {

using domain::PaymentMethodInfo;

// Ends with a space because the callers append their clause directly. ScanPaymentMethod reads the
// columns by position, so both must change together.
constexpr std::string_view kSelect =
    "SELECT id, code, label, color, icon, terminal, requires_reference, sort_order, "
    "quick_access, is_active FROM payment_methods ";

// Every column read is declared NOT NULL, so every getter is strict.
PaymentMethodInfo ScanPaymentMethod(db::Row& r) {
  PaymentMethodInfo m;
  m.id = r.Text(0);
  m.method = r.Text(1);
  m.label = r.Text(2);
  m.color = r.Text(3);
  m.icon = r.Text(4);
  m.terminal = NormalizePaymentTerminal(r.Text(5));
  m.requires_reference = r.Flag(6);
  m.sort_order = r.Int(7);
  m.quick_access = r.Flag(8);
  m.is_active = r.Flag(9);
  return m;
}

}  // namespace

domain::PaymentTerminal NormalizePaymentTerminal(std::string_view stored) {
  // Lower-case first, then trim, as the stored texts have always been read.
  const std::string lowered = text::ToLower(stored);
  const std::string t(text::TrimSpace(lowered));
  // " MPAGO " and "MercadoPago" both give kPaymentTerminalMPago. Text that matches neither pair
  // comes back lower-cased and trimmed, and empty text stays empty.
  if (t == "mpago" || t == "mercadopago") return std::string(domain::kPaymentTerminalMPago);
  if (t == "mpago_qr" || t == "mercadopago_qr") return std::string(domain::kPaymentTerminalMPagoQR);
  return t;
}

// The text is appended to the SQL as it stands, with no bound values, so it must be a fixed clause
// and never user input. It may be just an ORDER BY.
Result<std::vector<PaymentMethodInfo>> PaymentMethodRepository::Query(std::string_view where) {
  return db_.QueryList(std::string(kSelect) + std::string(where), ScanPaymentMethod);
}

Result<std::vector<PaymentMethodInfo>> PaymentMethodRepository::GetAll() {
  // code settles methods with equal sort_order.
  return Query("ORDER BY sort_order, code");
}

Result<std::vector<PaymentMethodInfo>> PaymentMethodRepository::GetActive() {
  return Query("WHERE is_active = 1 ORDER BY sort_order, code");
}

Result<PaymentMethodInfo> PaymentMethodRepository::GetByID(const std::string& id) {
  return db_.QueryOne(std::string(kSelect) + "WHERE id = ?", ScanPaymentMethod, id);
}

Result<PaymentMethodInfo> PaymentMethodRepository::GetByCode(const std::string& code) {
  return db_.QueryOne(std::string(kSelect) + "WHERE code = ?", ScanPaymentMethod, code);
}

Status PaymentMethodRepository::Create(const PaymentMethodInfo& m) {
  // Taken once, so created_at and updated_at of a new row are equal.
  const Time now = Time::Now();
  return db_.Exec(
      "INSERT INTO payment_methods (id, code, label, color, icon, terminal, requires_reference, "
      "sort_order, quick_access, is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?)",
      m.id, m.method, m.label, m.color, m.icon, m.terminal, m.requires_reference, m.sort_order,
      m.quick_access, m.is_active, now, now);
}

// The row is found by id, so the code itself can be changed; created_at is not touched.
Status PaymentMethodRepository::Update(const PaymentMethodInfo& m) {
  return db_.Exec(
      "UPDATE payment_methods SET code=?, label=?, color=?, icon=?, terminal=?, "
      "requires_reference=?, sort_order=?, quick_access=?, is_active=?, "
      "updated_at=? WHERE id=?",
      m.method, m.label, m.color, m.icon, m.terminal, m.requires_reference, m.sort_order,
      m.quick_access, m.is_active, Time::Now(), m.id);
}

// Removes the row for good; to keep a method but hide it from GetActive, update it with is_active
// false.
Status PaymentMethodRepository::Delete(const std::string& id) {
  return db_.Exec("DELETE FROM payment_methods WHERE id = ?", id);
}

}  // namespace pos::sqlite
