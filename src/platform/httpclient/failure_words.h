#pragma once
// What a person reads when an exchange with another server went wrong, in Spanish and in one
// wording for every screen that shows it (the catalogue pulls, the restore by address, the
// e-mail and tax-document tests). The transfer library's own words stay in the log.
#include <string>

#include "base/error.h"

namespace pos::httpclient {

// "El servidor respondió 404 (no encontrado)" for the common statuses, "El servidor respondió
// N" for the others.
std::string StatusWords(int status);

// A failure of Client::Do, Stream or the followed calls: "No se pudo conectar con el servidor
// (...)", "No se encontró el servidor ...", "El servidor no respondió a tiempo", ...; an error
// that did not come from the client is given as it is.
std::string FailureWords(const Error& err);

}  // namespace pos::httpclient
