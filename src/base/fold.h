#pragma once
// Text as searches and name matches compare it: case and accents ignored, so that "sandwich"
// finds "Sándwich", "CAFE" finds "Café" and "n" finds "ñ".
#include <span>
#include <string>
#include <string_view>

namespace pos::text {

// A lower-case letter that folding changes, and the plain letter it becomes; `to` is 0 for a
// combining accent, which folding drops.
struct LetterFold {
  char32_t from;
  char to;
};

// The letters searches fold after lower-casing: the accented Latin letters (à á â ã ä å ç è é ê
// ë ì í î ï ñ ò ó ô õ ö ù ú û ü ý ÿ) and the combining accents written after a plain letter.
// The database folds its search index by this same list.
std::span<const LetterFold> LetterFolds();

// Lower case one code point at a time (ToLower), then `letters` applied; invalid bytes become
// U+FFFD.
std::string Fold(std::string_view s, std::span<const LetterFold> letters = LetterFolds());

}  // namespace pos::text
