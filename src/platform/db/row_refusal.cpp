/*
 * Maps SQLite's constraint messages to Spanish reasons by their fixed English wording.
 * RowRefusalReason tries the known forms in turn, and ColumnsOf supplies the column names for the
 * two that list them. A message that matches nothing gets the general reason.
 */
#include "platform/db/row_refusal.h"

#include <fmt/core.h>

namespace pos::db {

namespace {

// "products.sku, products.name" of "UNIQUE constraint failed: products.sku, products.name" as
// "sku, name": the columns without their table.
std::string ColumnsOf(std::string_view rest) {
  std::string out;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    // Without a comma `comma` is npos, so substr takes all that is left and the loop ends below.
    std::string_view one = rest.substr(0, comma);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    // A name without a dot is kept whole.
    if (size_t dot = one.find('.'); dot != std::string_view::npos) one.remove_prefix(dot + 1);
    if (!out.empty()) out += ", ";
    out += one;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

std::string RowRefusalReason(std::string_view database) {
  constexpr std::string_view kNotNull = "NOT NULL constraint failed: ";
  constexpr std::string_view kUnique = "UNIQUE constraint failed: ";
  if (database.starts_with(kNotNull)) {
    return fmt::format("falta el valor obligatorio de la columna {}",
                       ColumnsOf(database.substr(kNotNull.size())));
  }
  if (database.starts_with(kUnique)) {
    return fmt::format("su clave ya está en otra fila ({})",
                       ColumnsOf(database.substr(kUnique.size())));
  }
  // SQLite reports a datatype mismatch when a non-integer value is given for an INTEGER PRIMARY
  // KEY.
  if (database.starts_with("PRIMARY KEY") ||
      database.find("datatype mismatch") != std::string_view::npos)
    return "la clave de la fila no es un número entero";
  if (database.starts_with("CHECK constraint failed"))
    return "un valor no cumple las reglas de la tabla";
  if (database.starts_with("FOREIGN KEY constraint failed"))
    return "la fila se refiere a otra que no existe";
  // STRICT tables word their refusals this way, as in `cannot store TEXT value in INTEGER column
  // t.c`.
  if (database.starts_with("cannot store ")) return "un valor no es del tipo que la columna admite";
  return "la base de datos no aceptó la fila";
}

}  // namespace pos::db
