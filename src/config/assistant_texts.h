#pragma once
// The texts of an assistant definition held to their kinds (domain/record_texts.h).
#include "base/error.h"
#include "config/assistants.h"

namespace pos::config {

// Every text of the definition held to its kind (names in their normal form, ids and keys by
// the id alphabet, the rest one-line texts), rewritten in place; the first refusal in Spanish
// naming the field ("el título del paso 2 tiene caracteres no permitidos").
Status NormalizeAssistantTexts(AssistantDefinition& d);

}  // namespace pos::config
