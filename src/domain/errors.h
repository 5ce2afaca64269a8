#pragma once
// Sentinel errors shared by the storage layer and the services that call it.
#include "base/error.h"

namespace pos::domain {

// What a single-row read returns when no row matches, unchanged ("sql: no rows in result
// set"). Compare with e.Is(ErrNoRows()); the text alone proves nothing.
const Error& ErrNoRows();

// The cause of a refusal of what a user typed (a name or code another record has, a blank
// PIN): its message is for the user, in Spanish, and a screen answers it as bad input, never as
// a failure of its own. Wrap with Error(message, ErrRefused()); test with e.Is(ErrRefused()).
const Error& ErrRefused();

}  // namespace pos::domain
