/*
 * Turns the builder's posted fields into assistant definitions, and makes the ids and trigger
 * texts of the list. ApplyAssistantForm first reads whatever can refuse the form, the base bars
 * and then the steps through ParseAssistantSteps, and only then writes to the definition. Steps
 * arrive as numbered groups of fields, so their number is bounded before the loop and blank groups
 * are dropped. The functions keep no state: a slug is unique only within the set passed in.
 */
#include "handler/console/assistants/assistant_form.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/text.h"
#include "handler/common/screen/figures.h"
#include "handler/common/screen/forms.h"

namespace pos::handler::admin {

namespace {

// Indexes count from 0, so StepField(2, "title") is "step_2_title", while messages to the user
// call that step "Paso 3".
std::string StepField(int64_t i, std::string_view suffix) {
  return "step_" + std::to_string(i) + "_" + std::string(suffix);
}

std::string Trimmed(const server::Request& r, std::string_view field) {
  return text::Trim(r.FormValue(field));
}

// The highest index of the "step_<i>_" fields actually posted, or -1.
int64_t HighestPostedStep(const server::Request& r) {
  // With no step posted this stays -1, and the caller's bound of highest + 1 becomes 0.
  int64_t highest = -1;
  auto scan = [&](const server::Params& params) {
    for (const auto& [key, value] : params) {
      std::string_view k = key;
      if (!k.starts_with("step_")) continue;
      k.remove_prefix(5);
      // "step_count" has no second underscore and is passed over here, so the count field is never
      // taken for a step.
      const size_t underscore = k.find('_');
      if (underscore == std::string_view::npos) continue;
      int64_t i = 0;
      auto [ptr, ec] = std::from_chars(k.data(), k.data() + underscore, i);
      // The whole text between the underscores must be a number: "step_2x_key" stops at the x,
      // "step_-1_key" is negative, and an index too large for int64_t sets an error; none of them
      // raises the highest.
      if (ec == std::errc() && ptr == k.data() + underscore && i >= 0)
        highest = std::max(highest, i);
    }
  };
  scan(r.form);
  scan(r.query);
  return highest;
}

}  // namespace

// A gap is only remembered, and written as "-" just before the next kept character. Runs therefore
// shrink to one dash and the ends get none: " Café  Frío! " becomes "cafe-frio".
std::string AssistantSlug(std::string_view text) {
  const std::string folded = config::NormalizeAssistantText(text);
  std::string out;
  bool gap = false;
  for (char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out += '-';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

std::string UniqueAssistantSlug(const config::AssistantsConfig& set, std::string_view name) {
  std::string base = AssistantSlug(name);
  // A name without a letter or digit, such as "***", folds to nothing, and an empty id could not
  // fill the {id} of the builder's routes.
  if (base.empty()) base = "asistente";
  if (set.FindByID(base) == nullptr) return base;
  // Ends because the set is finite: with "helado" and "helado-2" taken, the third try of that name
  // gets "helado-3".
  for (int n = 2;; n++) {
    std::string candidate = base + "-" + std::to_string(n);
    if (set.FindByID(candidate) == nullptr) return candidate;
  }
}

std::vector<std::string> ParseAssistantKeywords(std::string_view text) {
  return SplitFormList({std::string(text)});
}

std::vector<std::string> SplitFormList(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& value : values) {
    size_t start = 0;
    // A comma at the end leaves start equal to the size; that last pass yields a blank part, which
    // is dropped, and then start passes the size and the loop ends. "a, ,b," gives "a" and "b".
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string part = text::Trim(std::string_view(value).substr(start, comma - start));
      if (!part.empty()) out.push_back(std::move(part));
      start = comma + 1;
    }
  }
  return out;
}

Result<std::vector<config::AssistantStep>> ParseAssistantSteps(const server::Request& r) {
  const auto claimed = screen::ReadTypedFigure(r.FormValue("step_count"),
                                               {screen::FigureKind::kWhole, kMaxAssistantSteps});
  int64_t count = claimed ? *claimed : 0;
  if (!claimed && claimed.error() == screen::FigureFault::kTooLarge) count = kMaxAssistantSteps;
  // The claim cannot make the loop run past what was sent: a claim of 80 with groups 0 to 3 posted
  // becomes 50 and then 4, while a claim of 2 reads just the first two groups.
  count = std::min(count, HighestPostedStep(r) + 1);
  std::vector<config::AssistantStep> steps;
  for (int64_t i = 0; i < count; i++) {
    config::AssistantStep s;
    s.key = Trimmed(r, StepField(i, "key"));
    s.title = Trimmed(r, StepField(i, "title"));
    const std::vector<std::string> keywords =
        ParseAssistantKeywords(r.FormValue(StepField(i, "source_match")));
    const std::string category = Trimmed(r, StepField(i, "source_category_id"));
    const std::vector<std::string> products =
        SplitFormList(r.FormValues(StepField(i, "product_ids")));
    // Only these five fields decide, so a group with nothing but a help text or ticked boxes is
    // dropped too. The steps kept close up: groups 0 and 2 become neighbours.
    if (s.key.empty() && s.title.empty() && keywords.empty() && category.empty() &&
        products.empty()) {
      continue;
    }
    if (r.FormValue(StepField(i, "mode")) == "multi") {
      const std::string step = "Paso " + std::to_string(i + 1) + ": ";
      const screen::FigureRule limit{screen::FigureKind::kWhole, kMaxAssistantSelect};
      const std::string max_name = StepField(i, "max_select");
      const std::string min_name = StepField(i, "min_select");
      auto most = screen::ReadFigureField(r, {max_name, "Máximo", limit}, 0);
      if (!most) return Fail(step + most.error().Message());
      auto least = screen::ReadFigureField(r, {min_name, "Mínimo", limit}, 0);
      if (!least) return Fail(step + least.error().Message());
      // 1 is reserved for single choice, so a "multi" step with a limit of 1 is stored as 0, which
      // the next check treats as no upper limit.
      s.max_select = *most == 1 ? 0 : *most;
      s.min_select = *least;
      // The minimum gives way to the maximum: 5 to 3 is stored as 3 to 3, while a maximum of 0
      // leaves the minimum alone.
      if (s.max_select > 0 && s.max_select < s.min_select) s.min_select = s.max_select;
    } else {
      s.max_select = 1;
      s.min_select = 0;
    }
    s.stock_role = Trimmed(r, StepField(i, "stock_role"));
    if (s.stock_role.empty()) s.stock_role = "none";
    s.help = Trimmed(r, StepField(i, "help"));
    s.required = screen::FormCheckbox(r, StepField(i, "required"));
    s.adds_price = screen::FormCheckbox(r, StepField(i, "adds_price"));
    // Needs max_select settled above: a single choice has nothing to repeat, so its tick is
    // ignored.
    s.allow_repeat = screen::FormCheckbox(r, StepField(i, "allow_repeat")) && s.max_select != 1;
    // Products picked one by one win; a category or keywords posted along with them are not
    // stored.
    if (!products.empty()) {
      s.source.product_ids = products;
    } else {
      if (!category.empty()) s.source.category_ids = {category};
      s.source.category_match = keywords;
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

// The texts are stored as typed, only trimmed; Edit runs NormalizeAssistantTexts on the result
// before it keeps it.
Status ApplyAssistantForm(const server::Request& r, config::AssistantDefinition& d) {
  auto bars = screen::ReadFigureField(
      r, {"base_bar_units", "Barras base", {screen::FigureKind::kWhole, kMaxAssistantBaseBarUnits}},
      0);
  if (!bars) return std::unexpected(bars.error());
  auto steps = ParseAssistantSteps(r);
  if (!steps) return std::unexpected(steps.error());
  d.name = Trimmed(r, "name");
  d.enabled = screen::FormCheckbox(r, "enabled");
  d.base_bar_units = *bars;
  // Cleared first, because the category is set only when one was posted; without this a category
  // removed in the form would survive the save.
  d.trigger = {};
  if (std::string category = Trimmed(r, "trigger_category_id"); !category.empty()) {
    d.trigger.category_ids = {category};
  }
  d.trigger.category_match = ParseAssistantKeywords(r.FormValue("trigger_match"));
  d.trigger.product_ids = SplitFormList(r.FormValues("trigger_product_ids"));
  d.steps = std::move(*steps);
  return Ok();
}

// With c1 named "Helados", the category ids c1 and c9, the keyword "cono" and two products give
// "Helados, c9, cono, 2 productos": an id without a known category is shown as it is, and a blank
// one is left out.
std::string AssistantTriggerSummary(const config::AssistantDefinition& d,
                                    const std::vector<domain::Category>& categories) {
  std::map<std::string, std::string, std::less<>> names;
  for (const auto& c : categories) names[c.id] = c.name;
  std::vector<std::string> parts;
  for (const auto& id : d.trigger.category_ids) {
    if (auto it = names.find(id); it != names.end()) {
      parts.push_back(it->second);
    } else if (!text::TrimSpace(id).empty()) {
      parts.push_back(id);
    }
  }
  for (const auto& k : d.trigger.category_match) parts.push_back(k);
  const size_t products = d.trigger.product_ids.size();
  if (products == 1) parts.push_back("1 producto");
  if (products > 1) parts.push_back(std::to_string(products) + " productos");
  return text::Join(parts, ", ");
}

}  // namespace pos::handler::admin
