#pragma once
// Names that people type and peers send (users, tills), read as one name however they are
// typed: composed (NFC), so "Ñandú" typed with a combining tilde is the same name; every run of
// blanks (spaces, tabs, no-break and other wide spaces) one space, none at the ends; compared by
// Unicode case folding. A name holds no character that cannot be seen or does not belong on one
// line: control characters, line breaks, format and other invisible characters (zero-width
// spaces and joiners, word joiner, byte-order mark, ...) and invalid UTF-8, nor what looks blank
// or like nothing in particular (the braille blank U+2800, a combining mark with no letter to
// sit on, noncharacters such as U+FFFF, private-use and unassigned code points).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pos::text {

// The name's normal form (NFC, blanks folded and trimmed), or nothing when it holds a character
// a name cannot. An empty result is a name of blanks only.
std::optional<std::string> NormalName(std::string_view s);

// Why a text is no name of at most some length.
enum class NameFault { kCharacters, kBlank, kTooLong };

// The normal form of a name of 1 to `max_chars` characters (code points, counted in the normal
// form), or what keeps it from being one.
std::expected<std::string, NameFault> CheckName(std::string_view s, size_t max_chars);

// Any other text of a record (base/text_kinds.h) in its composed form (NFC), or nothing when it
// holds invalid UTF-8, a control character, a line or paragraph separator, or a format or other
// invisible character. With `line_breaks`, line feeds, carriage returns and tabs stay.
std::optional<std::string> ComposedText(std::string_view s, bool line_breaks);

// What two names are compared by: the normal form, case-folded. Defined for any text, so that
// names stored before the rule still compare: there an invisible character is dropped, a
// control character or line break is a blank, and text with invalid UTF-8 is its own bytes, so
// that two names differing only in invalid bytes never compare equal.
std::string NameKey(std::string_view s);

inline bool SameName(std::string_view a, std::string_view b) {
  return NameKey(a) == NameKey(b);
}

}  // namespace pos::text
