/*
 * Runs the texts of one assistant definition through the checks of their kinds, going from id and
 * name to the trigger and then the steps in order. The first refusal ends the walk, and texts
 * handled before it stay rewritten.
 */
#include "config/assistant_texts.h"

#include <string>
#include <string_view>
#include <utility>

#include "domain/record_texts.h"

namespace pos::config {

namespace {

// `path` picks the kind, and `where` is added to its word so that a refusal tells which step it
// means. A refused text is left as it was.
Status NormalizeMember(std::string_view path, std::string_view where, std::string& text) {
  domain::TextColumn kind = domain::TextMemberOf(kAssistantsFile, path);
  const std::string word = std::string(kind.word) + std::string(where);
  kind.word = word;
  auto checked = domain::CheckedText(kind, text);
  if (!checked) return std::unexpected(checked.error());
  text = *std::move(checked);
  return Ok();
}

Status NormalizeSource(std::string_view path, std::string_view where, AssistantSource& s) {
  const std::string p(path);
  // The pairs hold pointers because the elements of a braced list are const copies; through them
  // the caller's own strings are rewritten.
  for (auto [member, list] : {std::pair{".category_ids[]", &s.category_ids},
                              std::pair{".category_match[]", &s.category_match},
                              std::pair{".product_ids[]", &s.product_ids}}) {
    for (std::string& text : *list) {
      if (auto st = NormalizeMember(p + member, where, text); !st) return st;
    }
  }
  return Ok();
}

}  // namespace

Status NormalizeAssistantTexts(AssistantDefinition& d) {
  if (auto st = NormalizeMember("assistants[].id", "", d.id); !st) return st;
  if (auto st = NormalizeMember("assistants[].name", "", d.name); !st) return st;
  if (auto st = NormalizeSource("assistants[].trigger", "", d.trigger); !st) return st;
  for (size_t i = 0; i < d.steps.size(); ++i) {
    AssistantStep& step = d.steps[i];
    // Steps are counted from 1 for the reader: index 0 gives " del paso 1".
    const std::string where = " del paso " + std::to_string(i + 1);
    for (auto [member, text] :
         {std::pair{"key", &step.key}, std::pair{"title", &step.title},
          std::pair{"help", &step.help}, std::pair{"stock_role", &step.stock_role}}) {
      if (auto st = NormalizeMember(std::string("assistants[].steps[].") + member, where, *text);
          !st) {
        return st;
      }
    }
    if (auto st = NormalizeSource("assistants[].steps[].source", where, step.source); !st) {
      return st;
    }
  }
  return Ok();
}

}  // namespace pos::config
