#pragma once
// Whether the transaction database holds an open shift (table shifts), on any terminal.
#include "domain/repositories.h"
#include "platform/db/pool.h"

namespace pos::sqlite {

class OpenShiftQuery final : public domain::OpenShiftQuery {
 public:
  explicit OpenShiftQuery(db::TxDB db) : db_(std::move(db)) {}

  Result<bool> AnyOpen() const override;

 private:
  db::TxDB db_;
};

}  // namespace pos::sqlite
