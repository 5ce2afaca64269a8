#pragma once
// The first barrier in front of SQL written by someone else (an AI model): exactly one SELECT
// or WITH statement, no comments, none of the write or control words, and a row limit. The
// connection the statement then runs on is the second barrier (readonly_query.h); this text
// test alone is not meant to be enough.
#include <array>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::db {

// The most rows a guarded statement returns; also the LIMIT the guard appends.
inline constexpr int kReadOnlyRowLimit = 500;

// The refused words, in the order they are tested (the first one found names the refusal).
inline constexpr std::array<std::string_view, 19> kReadOnlyForbiddenKeywords = {
    "insert",   "update", "delete", "drop",     "alter",    "create",  "replace",
    "truncate", "attach", "detach", "pragma",   "vacuum",   "reindex", "grant",
    "revoke",   "begin",  "commit", "rollback", "savepoint"};

// The statement to run, or the reason it is refused (Spanish, shown to the administrator).
// The tests look at the whole text, string literals and quoted names included.
Result<std::string> SanitizeReadOnlyQuery(std::string_view sql);

}  // namespace pos::db
