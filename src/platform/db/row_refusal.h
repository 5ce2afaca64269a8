#pragma once
// Why the database refused a row, in the owner's words: "falta el valor obligatorio de la
// columna name", "su clave ya está en otra fila (id)". SQLite's own text ("NOT NULL constraint
// failed: cashiers.name") names no row and is English; the caller logs it and shows this.
#include <string>
#include <string_view>

namespace pos::db {

// The reason for a refused insert, from SQLite's message; a message of no known constraint
// gives "la base de datos no aceptó la fila".
std::string RowRefusalReason(std::string_view database);

}  // namespace pos::db
