#pragma once
// How the assistant builder's forms become assistant definitions, and the views of the list and
// the builder page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/assistants.h"
#include "domain/catalog.h"
#include "server/http.h"

namespace pos::handler::admin {

// Claimed steps beyond this are not read (a form may claim far more than it carries).
inline constexpr int64_t kMaxAssistantSteps = 50;
// A step never offers more choices than this; base bars in half bars, up to a thousand bars.
inline constexpr int64_t kMaxAssistantSelect = 1'000;
inline constexpr int64_t kMaxAssistantBaseBarUnits = 2'000;

// Lower case, á é í ó ú ñ folded, every run of other characters one "-", no "-" at the ends.
std::string AssistantSlug(std::string_view text);
// The slug of `name` ("asistente" when empty), or it followed by "-2", "-3", ... : the first
// that no definition of `set` uses.
std::string UniqueAssistantSlug(const config::AssistantsConfig& set, std::string_view name);
// Comma-separated keywords, trimmed, blanks dropped (case and accents kept).
std::vector<std::string> ParseAssistantKeywords(std::string_view text);
// Every comma-separated part of every value, trimmed, blanks dropped.
std::vector<std::string> SplitFormList(const std::vector<std::string>& values);

// The steps of the builder's form: "step_count" (a whole number the builder writes, capped at
// kMaxAssistantSteps and at the highest step index posted + 1; none when it does not read),
// then each "step_<i>_..." group; empty groups are skipped. A step's selection limits that do
// not read as whole numbers (blank is 0) refuse the form, naming the step.
Result<std::vector<config::AssistantStep>> ParseAssistantSteps(const server::Request& r);
// Applies the builder's form to `d` (the id never changes); a figure that does not read (the
// base bars, blank 0, or a step's limits) refuses it and leaves `d` as it was.
Status ApplyAssistantForm(const server::Request& r, config::AssistantDefinition& d);

// The list row's trigger text: category names (or ids), keywords, "1 producto" / "N productos".
std::string AssistantTriggerSummary(const config::AssistantDefinition& d,
                                    const std::vector<domain::Category>& categories);

}  // namespace pos::handler::admin
