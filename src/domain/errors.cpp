#include "domain/errors.h"

namespace pos::domain {

const Error& ErrNoRows() {
  static const Error kErr("sql: no rows in result set");
  return kErr;
}

}  // namespace pos::domain
