#pragma once
// The texts of a data question: the prompt that asks for the SQL, the one that asks for the
// answer, and how the SQL is taken out of the model's reply.
#include <string>
#include <string_view>

#include "domain/readonly_query.h"

namespace pos::service {

// At most this many result rows go to the model.
inline constexpr size_t kAnswerPromptRows = 50;

std::string BuildSQLGenPrompt(std::string_view schema, std::string_view question);
std::string BuildAnswerPrompt(std::string_view question, const domain::QueryResult& result);
// The statement in a reply: inside a code fence when there is one, from the first "select" or
// "with" on (any case); possibly empty.
std::string ExtractSQL(std::string_view reply);

}  // namespace pos::service
