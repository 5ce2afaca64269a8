#pragma once
// Shifts of the transaction database (table shifts).
#include <string>
#include <vector>

#include "domain/repositories.h"
#include "platform/db/db.h"

namespace pos::sqlite {

class ShiftRepository final : public domain::ShiftRepository {
 public:
  explicit ShiftRepository(db::TxDB db) : db_(std::move(db)) {}

  // Stores "closed", the closing figures and the closing time (NULL when absent); the record's
  // status, opening cash, opening time and sync time are not written.
  Status Close(const domain::Shift& s) override;
  // Same, on the caller's transaction.
  static Status Close(db::Conn& c, const domain::Shift& s);
  // The closing and the cash declarations in one write transaction: both or neither.
  Status CloseWithDeclarations(const domain::Shift& s,
                               const std::vector<domain::ShiftPaymentDeclaration>& declarations);
  // Closing and sync times stay NULL.
  Status Create(const domain::Shift& s) override;
  // Every shift of every terminal, newest opened first.
  Result<std::vector<domain::Shift>> GetAll() override;
  Result<domain::Shift> GetByID(const std::string& id) override;
  // The newest open shift of the terminal; ErrNoRows() when it has none.
  Result<domain::Shift> GetOpen(const std::string& terminal_id) override;

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
