#pragma once
// The preparation assistants of asistente.json: step-by-step pickers that build composite
// products. The set is shared by the selling screen and the back office and replaced whole.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/shared.h"

namespace pos::config {

inline constexpr char kAssistantsFile[] = "asistente.json";

struct AssistantSource {
  std::vector<std::string> category_ids;
  std::vector<std::string> category_match;  // name fragments, compared after folding
  std::vector<std::string> product_ids;

  // Whether the category (id, name) is one this source names.
  bool Matches(std::string_view category_id, std::string_view category_name) const;
};

struct AssistantStep {
  std::string key;
  std::string title;
  std::string help;
  AssistantSource source;
  bool required = false;
  int64_t max_select = 0;
  int64_t min_select = 0;
  bool allow_repeat = false;
  bool adds_price = false;
  std::string stock_role;
};

struct AssistantDefinition {
  std::string id;
  std::string name;
  bool enabled = false;
  AssistantSource trigger;
  int64_t base_bar_units = 0;
  std::vector<AssistantStep> steps;
};

struct AssistantsConfig {
  std::vector<AssistantDefinition> assistants;

  // First enabled definition whose trigger matches the category; nullptr when none.
  const AssistantDefinition* FindByCategory(std::string_view category_id,
                                            std::string_view category_name) const;
  // First enabled definition whose trigger lists the product (entries trimmed).
  const AssistantDefinition* FindByProduct(std::string_view product_id) const;
  // First definition, enabled or not, with exactly this id.
  const AssistantDefinition* FindByID(std::string_view id) const;
};

// Trims, lower-cases per code point and folds á é í ó ú ñ to plain letters.
std::string NormalizeAssistantText(std::string_view s);

// One definition as asistente.json writes it (compact JSON text).
std::string AssistantDefinitionJSON(const AssistantDefinition& d);

// Never fails: a missing file gives an empty set; an unreadable or invalid one is moved aside
// (with a log line) and also gives an empty set.
AssistantsConfig LoadAssistants(const std::string& path);
// Two-blank indentation, no final line feed, through a temporary file.
Status SaveAssistants(const std::string& path, const AssistantsConfig& set);

// The live set: readers take a snapshot; changes are saved to `path` and then published.
class AssistantsStore {
 public:
  AssistantsStore(AssistantsConfig initial, std::string path)
      : path_(std::move(path)), shared_(std::move(initial)) {}
  std::shared_ptr<const AssistantsConfig> Current() const { return shared_.Get(); }
  Status Update(const std::function<Status(AssistantsConfig&)>& change) {
    return shared_.Update(change, [this](AssistantsConfig& s) { return SaveAssistants(path_, s); });
  }
  // Replaces the whole set (a catalogue pull reloads it from the file).
  void Publish(AssistantsConfig set) { shared_.Publish(std::move(set)); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  Shared<AssistantsConfig> shared_;
};

}  // namespace pos::config
