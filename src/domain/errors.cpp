/*
 * Builds each sentinel once, on first call, and returns that same object thereafter.
 */
#include "domain/errors.h"

namespace pos::domain {

const Error& ErrNoRows() {
  static const Error kErr("sql: no rows in result set");
  return kErr;
}

const Error& ErrRefused() {
  static const Error kErr("refused");
  return kErr;
}

}  // namespace pos::domain
