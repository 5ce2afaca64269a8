/*
 * Turns search text into patterns for two SQLite operators. LIKE gets its wildcards escaped with a
 * backslash, while GLOB, which has no escape character, gets special characters and letters with
 * several stored forms as bracket classes.
 */
#include "repository/sqlite/like_pattern.h"

#include "base/fold.h"
#include "base/text.h"

namespace pos::sqlite {

std::string ContainsPattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '%';
  for (char c : text) {
    // "50%" becomes "%50\%%"; the backslash is escaped too, or a typed one would act on the
    // character after it.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string FoldedGlobPattern(std::string_view folded) {
  std::string out = "*";
  std::string_view rest = folded;
  while (!rest.empty()) {
    size_t len;
    text::DecodeRune(rest, len);
    const std::string letter(rest.substr(0, len));
    rest.remove_prefix(len);
    std::string forms = letter;
    const auto add = [&forms](const std::string& form) {
      if (forms.find(form) == std::string::npos) forms += form;
    };
    add(text::ToUpper(letter));
    for (const text::LetterFold& f : text::LetterFolds()) {
      if (f.to == 0 || letter != std::string_view(&f.to, 1)) continue;
      std::string from;
      text::AppendRune(from, f.from);
      add(from);
      add(text::ToUpper(from));
    }
    // "n" with further forms gives a class, "5" stays bare, and "*" becomes "[*]".
    if (forms.size() > letter.size() || letter == "*" || letter == "?" || letter == "[") {
      out += "[" + forms + "]";
    } else {
      out += letter;
    }
  }
  return out + "*";
}

}  // namespace pos::sqlite
