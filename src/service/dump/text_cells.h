#pragma once
// The text cells a dump, a safety copy or an earlier installation's file brings in, held to the
// rules of the records they fill (domain/record_texts.h): a name in its normal form, never blank,
// without characters a name cannot hold, at most 120 characters; any other text at most 2.000
// characters (a whole document, such as a sale as sent to the centre, at most 2 MB). A name
// is stored in its normal form: a decomposed "Café" comes back composed.
#include <string_view>

#include "base/error.h"
#include "platform/db/conn.h"
#include "service/dump/dump_format.h"

namespace pos::dump {

// A text cell as its column stores it, a name rewritten in place; Ok for any other cell.
// Errors: domain::StoredText's ("el nombre tiene caracteres no permitidos").
Status CheckTextCell(std::string_view table, std::string_view column, DumpValue& cell);

// The same of every text of the database on `conn`, inside its write transaction once the rows
// are in: the names rewritten in their normal form, the first refusal named by table, row (its
// rowid) and column, as "restaurando products: fila 3, columna name: el nombre tiene caracteres
// no permitidos".
Status CheckStoredTexts(db::Conn& conn);

}  // namespace pos::dump
