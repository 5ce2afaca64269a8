#pragma once
// The users a database is about to take in whole or in part (a JSON restore, a catalogue import
// or pull, a pair of safety copies put back, an earlier installation's file), held to the rule
// the console keeps: no two users
// of one name (domain/user_names.h), since people log in by name.
#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

// On the connection about to commit, inside its write transaction, once the rows are in `main`.
// A database without a cashiers table passes. The refusal names both, as "restaurando cashiers:
// Ya existe un usuario con el nombre Juan Perez (juan perez)".
Status CheckUserNames(Conn& conn);

}  // namespace pos::db
