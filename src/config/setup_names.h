#pragma once
// The names and identifiers of setup.json that reach sales, tickets, e-mails and the centre:
// the company's, the branch's and the till's. Each is held to the rule of every name
// (domain/record_texts.h): kept in its normal form (composed, blanks folded and trimmed), with
// no control, format or invisible character nor invalid UTF-8; a name at most 120 characters
// and an identifier at most 64. A name may be left empty or blank (none is shown, and it is kept
// empty); an identifier is required, as Validate checks first.
#include "base/error.h"
#include "config/config.h"

namespace pos::config {

// Rewrites each in its normal form, or refuses the first that breaks the rule, naming its key:
// "terminal.name: el nombre tiene caracteres no permitidos", "company.id: el identificador
// supera el máximo de 64 caracteres".
Status CheckSetupNames(Config& cfg);

}  // namespace pos::config
