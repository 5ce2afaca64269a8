#pragma once
// The users a database is about to take in whole or in part (a JSON restore, a catalogue import
// or pull, a pair of safety copies put back, an earlier installation's file), held to the rule
// the console keeps (domain/user_names.h): every name one a user may have, and no two users of
// one name, since people log in by name. Names are taken as they came, not rewritten.
#include "base/error.h"
#include "platform/db/conn.h"

namespace pos::db {

// On the connection about to commit, inside its write transaction, once the rows are in `main`.
// A database without a cashiers table passes. A name no user may have is refused at its row (in
// rowid order, from 1): "restaurando cashiers: fila 2, columna name: El nombre tiene caracteres
// no permitidos"; two of one name are refused naming both, as "restaurando cashiers: Ya existe
// un usuario con el nombre Juan Perez (juan perez)".
Status CheckUserNames(Conn& conn);

}  // namespace pos::db
