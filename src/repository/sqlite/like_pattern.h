#pragma once
// Searches match the typed text anywhere in a column with `LIKE ? ESCAPE '\'`. Typed `%` and `_`
// are the shop's own characters (a "50%" promotion, a "A_1" code), never wildcards: a search
// for "%%" must not list every customer with their tax id.
#include <string>
#include <string_view>

namespace pos::sqlite {

// The SQL that follows `column LIKE ?` for a pattern made by ContainsPattern.
inline constexpr char kLikeEscape[] = " ESCAPE '\\'";

// "%" + text with `\`, `%` and `_` escaped by a backslash + "%".
std::string ContainsPattern(std::string_view text);

// For `column GLOB ?`: a pattern that finds folded text (text::Fold) anywhere in a column as it
// is stored, each letter standing for every stored letter that folds to it ("n" for n N ñ Ñ);
// `*`, `?` and `[` stay characters. A combining accent stored between two letters of the text
// is not skipped.
std::string FoldedGlobPattern(std::string_view folded);

}  // namespace pos::sqlite
