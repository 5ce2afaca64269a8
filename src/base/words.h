#pragma once
// Whole-word search over ASCII word characters, shared by the guards that screen SQL text
// before it reaches a database.
#include <string_view>

namespace pos::text {

// Letters A-Z and a-z, digits and the underscore; every other byte (any byte of a non-ASCII
// character too) separates words.
constexpr bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when `word` occurs in `text` with no word character right before or right after it.
// The comparison is byte for byte: callers lower-case both sides when case must not matter.
constexpr bool ContainsWord(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    bool open = at == 0 || !IsWordByte(text[at - 1]);
    size_t end = at + word.size();
    bool close = end >= text.size() || !IsWordByte(text[end]);
    if (open && close) return true;
  }
  return false;
}

}  // namespace pos::text
