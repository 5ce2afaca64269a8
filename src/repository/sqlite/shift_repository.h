#pragma once
// Shifts of the transaction database (table shifts).
//
// The open shift is asked on every cart action and page: each repository holds the last answer
// of GetOpen and gives it again while no commit has landed on the database's pool since it was
// read (any write, made through any repository or service on that pool, drops it). Writes made
// outside the pool (another process, a connection of one's own) are not seen: such a writer
// calls ForgetOpenShift. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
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
  // The newest open shift of the terminal; ErrNoRows() when it has none. A failed read is not
  // kept.
  Result<domain::Shift> GetOpen(const std::string& terminal_id) override;
  // The next GetOpen reads the database.
  void ForgetOpenShift();

  // Whether the shift with this id is stored and open: the one answer the checkouts' gate and
  // the sale's own write transaction both take (a shift not stored is not open). On the
  // caller's connection, or on one of the pool's.
  static Result<bool> IsOpen(db::Conn& c, const std::string& id);
  Result<bool> IsOpen(const std::string& id);

 private:
  struct OpenShiftAnswer {
    uint64_t commits = 0;  // the pool's commit count read before the answer was read
    std::string terminal_id;
    std::optional<domain::Shift> shift;  // nullopt: the terminal had none
  };

  db::TxDB db_;
  std::mutex open_mu_;  // guards open_
  std::optional<OpenShiftAnswer> open_;
};

}  // namespace pos::sqlite
