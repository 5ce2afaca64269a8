#pragma once
// Sentinel errors shared by the storage layer and the services that call it.
#include "base/error.h"

namespace pos::domain {

// What a single-row read returns when no row matches, unchanged ("sql: no rows in result
// set"). Compare with e.Is(ErrNoRows()); the text alone proves nothing.
const Error& ErrNoRows();

}  // namespace pos::domain
