/*
 * Reads and writes the customers table, one statement per call. Every read starts from kSelect and
 * builds its result through ScanCustomer, so the three queries return equally complete customers.
 */
#include "repository/sqlite/customer_repository.h"

#include "base/time.h"
#include "platform/db/conn.h"
#include "repository/sqlite/like_pattern.h"

namespace pos::sqlite {

namespace {

using domain::Customer;

// ScanCustomer reads these columns by position: a column added or moved here must be matched
// there. The trailing space lets callers append their clause directly.
constexpr std::string_view kSelect =
    "SELECT id, name, tax_id, email, phone, is_vip, created_at, updated_at FROM customers ";

Customer ScanCustomer(db::Row& r) {
  Customer c;
  c.id = r.Text(0);
  c.name = r.Text(1);
  c.tax_id = r.TextOrEmpty(2);
  c.email = r.TextOrEmpty(3);
  c.phone = r.TextOrEmpty(4);
  c.is_vip = r.FlagOrFalse(5);
  c.created_at = r.TimestampOrZero(6);
  c.updated_at = r.TimestampOrZero(7);
  return c;
}

}  // namespace

Result<std::vector<Customer>> CustomerRepository::GetAll() {
  return db_.QueryList(std::string(kSelect) + "ORDER BY name", ScanCustomer);
}

Result<Customer> CustomerRepository::GetByID(const std::string& id) {
  return db_.QueryOne(std::string(kSelect) + "WHERE id = ?", ScanCustomer, id);
}

// One pattern is bound four times, once per column, and kLikeEscape is repeated because an SQL
// escape clause covers only the LIKE before it. A NULL column does not match but leaves the others
// free to.
Result<std::vector<Customer>> CustomerRepository::Search(const std::string& text) {
  const std::string like = ContainsPattern(text);
  const std::string e = kLikeEscape;
  return db_.QueryList(std::string(kSelect) + "WHERE name LIKE ?" + e + " OR tax_id LIKE ?" + e +
                           " OR email LIKE ?" + e + " OR phone LIKE ?" + e +
                           " ORDER BY name LIMIT 50",
                       ScanCustomer, like, like, like, like);
}

Status CustomerRepository::Create(const Customer& c) {
  return db_.Exec(
      "INSERT INTO customers (id, name, tax_id, email, phone, is_vip, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      c.id, c.name, c.tax_id, c.email, c.phone, c.is_vip, c.created_at, c.updated_at);
}

// The time of the call is stored as updated_at, not the value in `c`; created_at is left
// untouched.
Status CustomerRepository::Update(const Customer& c) {
  return db_.Exec(
      "UPDATE customers SET name=?, tax_id=?, email=?, phone=?, is_vip=?, "
      "updated_at=? WHERE id=?",
      c.name, c.tax_id, c.email, c.phone, c.is_vip, Time::Now(), c.id);
}

Status CustomerRepository::Delete(const std::string& id) {
  return db_.Exec("DELETE FROM customers WHERE id = ?", id);
}

}  // namespace pos::sqlite
