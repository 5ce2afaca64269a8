#pragma once
// The text cells a dump, a safety copy or an earlier installation's file brings in, held to the
// kind of the column they fill (domain/record_texts.h, base/text_kinds.h) as every other door
// holds them: what the till or the centre stored through any door comes back, and nothing else.
// A text is stored as its kind stores it: a decomposed "Café" comes back composed.
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// A text cell as its column stores it, a name rewritten in place; Ok for any other cell.
// Errors: domain::StoredText's ("el nombre tiene caracteres no permitidos").
Status CheckTextCell(std::string_view table, std::string_view column, DumpValue& cell);

// The same of every text of the database on `conn`, inside its write transaction once the rows
// are in: each rewritten as its kind stores it, the first refusal named by table, row (its
// rowid) and column, as "restaurando products: fila 3, columna name: el nombre tiene caracteres
// no permitidos".
Status CheckStoredTexts(db::Conn& conn);

}  // namespace pos::dump
