/*
 * Reduces text to a form in which case and accents no longer matter, by lower-casing it and then
 * replacing or dropping the code points found in a letter table.
 */
#include "base/fold.h"

#include "base/text.h"

namespace pos::text {

namespace {

constexpr LetterFold kFolds[] = {
    {U'à', 'a'},
    {U'á', 'a'},
    {U'â', 'a'},
    {U'ã', 'a'},
    {U'ä', 'a'},
    {U'å', 'a'},
    {U'ç', 'c'},
    {U'è', 'e'},
    {U'é', 'e'},
    {U'ê', 'e'},
    {U'ë', 'e'},
    {U'ì', 'i'},
    {U'í', 'i'},
    {U'î', 'i'},
    {U'ï', 'i'},
    {U'ñ', 'n'},
    {U'ò', 'o'},
    {U'ó', 'o'},
    {U'ô', 'o'},
    {U'õ', 'o'},
    {U'ö', 'o'},
    {U'ù', 'u'},
    {U'ú', 'u'},
    {U'û', 'u'},
    {U'ü', 'u'},
    {U'ý', 'y'},
    {U'ÿ', 'y'},
    // Combining grave, acute, circumflex, tilde, diaeresis, ring and cedilla: text written
    // decomposed ("n" followed by U+0303) folds as its composed form does.
    {0x300, 0},
    {0x301, 0},
    {0x302, 0},
    {0x303, 0},
    {0x308, 0},
    {0x30A, 0},
    {0x327, 0},
};

}  // namespace

// The span points at a constant table, so it stays valid for the whole run.
std::span<const LetterFold> LetterFolds() {
  return kFolds;
}

std::string Fold(std::string_view s, std::span<const LetterFold> letters) {
  const std::string lower = ToLower(s);
  std::string out;
  out.reserve(lower.size());
  std::string_view rest = lower;
  while (!rest.empty()) {
    size_t len;
    const char32_t cp = DecodeRune(rest, len);
    const LetterFold* fold = nullptr;
    // ASCII skips the table search, so an entry below 0x80 in `letters` would have no effect.
    if (cp >= 0x80) {
      for (const LetterFold& f : letters) {
        if (f.from == cp) fold = &f;
      }
    }
    // A letter not listed is copied, one listed with 0 is dropped: "é" gives "e", and so does "e"
    // followed by U+0301.
    if (!fold) {
      out.append(rest.substr(0, len));
    } else if (fold->to != 0) {
      out += fold->to;
    }
    rest.remove_prefix(len);
  }
  return out;
}

}  // namespace pos::text
