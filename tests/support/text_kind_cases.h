#pragma once
// The shared table of texts and their kinds (tests/testdata/text_kinds.json): what a door
// receives, decoded, with what its kind stores or the fault that refuses it. The kinds' unit test
// and the process tests of every door run the same cases.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_kinds.h"

namespace pos::testing {

struct TextKindCase {
  std::string kind;     // "name", "id", "code", "tax_id", "email", "phone", "free", ...
  std::string typed;    // the bytes a door receives
  std::string encoded;  // the same, percent-encoded (a form body's value)
  std::optional<std::string> stored;  // what the kind stores; none when refused
  std::string fault;                  // "characters", "blank", "too_long", "alphabet", "form"
  std::string label;                  // the case as written in the table, for traces

  text::TextKind Kind() const;
  text::KindFault Fault() const;  // of a refused case
  // The refusal's one wording for a field named `field` ("el SKU").
  std::string Refusal(std::string_view field) const;
};

// Every case of the table; aborts the test program when the table cannot be read.
const std::vector<TextKindCase>& TextKindCases();
// The cases of one kind.
std::vector<TextKindCase> TextKindCasesOf(std::string_view kind);

}  // namespace pos::testing
