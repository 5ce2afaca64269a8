/*
 * Turns the assistants file into an AssistantsConfig and back, and finds the definition that
 * applies to a category, product or id. Loading goes down from the document through definitions,
 * steps and sources, each reader passing on the place it stands at, so that an error can name it;
 * the first error stops the whole read. Saving builds the same tree from the structs and writes it
 * under the shared file lock. The lookups scan in list order and return pointers into the set,
 * which hold only while that set is alive and its list unchanged.
 */
#include "config/assistants.h"

#include <mutex>

#include "base/files.h"
#include "base/fold.h"
#include "base/json.h"
#include "base/json_errors.h"
#include "base/text.h"
#include "config/side_files.h"

namespace pos::config {

namespace {

// Reads a list member: absent or null leaves it empty; each element through `read`, which is
// told where the element stands ("assistants[2].steps[0]").
template <class E, class F>
Status ReadList(const json::Value& obj, std::string_view key, std::vector<E>& out,
                const std::string& where, F&& read) {
  const json::Value* a = json::FindKey(obj, key);
  if (a == nullptr || a->is_null()) return Ok();
  if (!a->is_array()) return Fail(json::Unexpected(json::Kind::kList, where, *a));
  // Elements gather in a local list, so a failure halfway leaves `out` untouched.
  std::vector<E> items;
  for (size_t i = 0; i < a->size(); ++i) {
    E item{};
    // A null element is not an error and keeps its place as a default value: ["a", null, "b"]
    // reads as "a", "" and "b". Later indexes therefore still agree with the file.
    if (const json::Value& e = (*a)[i]; !e.is_null()) {
      if (auto st = read(e, item, json::Element(where, i)); !st) return st;
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return Ok();
}

Status ReadStrings(const json::Value& obj, std::string_view key, std::vector<std::string>& out,
                   const std::string& where) {
  return ReadList(obj, key, out, where,
                  [&](const json::Value& e, std::string& s, const std::string& at) -> Status {
                    // Numbers and booleans are refused rather than converted, so an id written as
                    // 12 instead of "12" fails the load.
                    if (!e.is_string()) return Fail(json::Unexpected(json::Kind::kText, at, e));
                    s = e.get<std::string>();
                    return Ok();
                  });
}

Status NeedObject(const json::Value& v, const std::string& where) {
  if (v.is_object()) return Ok();
  return Fail(json::Unexpected(json::Kind::kObject, where, v));
}

// An absent or null source leaves `s` as it came, which for a fresh definition or step means three
// empty lists.
Status ReadSource(const json::Value& obj, std::string_view key, AssistantSource& s,
                  const std::string& where) {
  const json::Value* o = json::FindKey(obj, key);
  if (o == nullptr || o->is_null()) return Ok();
  if (auto st = NeedObject(*o, where); !st) return st;
  if (auto st = ReadStrings(*o, "category_ids", s.category_ids, where + ".category_ids"); !st)
    return st;
  if (auto st = ReadStrings(*o, "category_match", s.category_match, where + ".category_match"); !st)
    return st;
  return ReadStrings(*o, "product_ids", s.product_ids, where + ".product_ids");
}

Status ReadStep(const json::Value& o, AssistantStep& s, const std::string& w) {
  if (auto st = NeedObject(o, w); !st) return st;
  // Each read runs only while `st` is still good, so the first fault is the one returned. Fields
  // read before it stay filled in, but ReadList drops the item.
  Status st = json::ReadString(o, "key", s.key, w + ".key");
  if (st) st = json::ReadString(o, "title", s.title, w + ".title");
  if (st) st = json::ReadString(o, "help", s.help, w + ".help");
  if (st) st = ReadSource(o, "source", s.source, w + ".source");
  if (st) st = json::ReadBool(o, "required", s.required, w + ".required");
  if (st) st = json::ReadInt(o, "max_select", s.max_select, w + ".max_select");
  if (st) st = json::ReadInt(o, "min_select", s.min_select, w + ".min_select");
  if (st) st = json::ReadBool(o, "allow_repeat", s.allow_repeat, w + ".allow_repeat");
  if (st) st = json::ReadBool(o, "adds_price", s.adds_price, w + ".adds_price");
  if (st) st = json::ReadString(o, "stock_role", s.stock_role, w + ".stock_role");
  return st;
}

Status ReadDefinition(const json::Value& o, AssistantDefinition& d, const std::string& w) {
  if (auto st = NeedObject(o, w); !st) return st;
  Status st = json::ReadString(o, "id", d.id, w + ".id");
  if (st) st = json::ReadString(o, "name", d.name, w + ".name");
  if (st) st = json::ReadBool(o, "enabled", d.enabled, w + ".enabled");
  if (st) st = ReadSource(o, "trigger", d.trigger, w + ".trigger");
  if (st) st = json::ReadInt(o, "base_bar_units", d.base_bar_units, w + ".base_bar_units");
  if (st) st = ReadList(o, "steps", d.steps, w + ".steps", ReadStep);
  return st;
}

// A document that is just null counts as an empty set; any other non-object is refused, with an
// empty place because it is the root.
Status ReadAssistants(const json::Value& doc, AssistantsConfig& set) {
  if (doc.is_null()) return Ok();
  if (!doc.is_object()) return Fail(json::Unexpected(json::Kind::kObject, "", doc));
  return ReadList(doc, "assistants", set.assistants, "assistants", ReadDefinition);
}

// An empty list is written as null, which ReadList takes back as empty, so saving and loading
// again gives the same list.
json::Value Strings(const std::vector<std::string>& v) {
  if (v.empty()) return nullptr;
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

json::Value SourceJSON(const AssistantSource& s) {
  json::Value o = json::Value::object();
  o["category_ids"] = Strings(s.category_ids);
  o["category_match"] = Strings(s.category_match);
  // Left out when empty, unlike the two category lists, which are then written as null. Both forms
  // read back as an empty list.
  if (!s.product_ids.empty()) o["product_ids"] = Strings(s.product_ids);
  return o;
}

json::Value StepJSON(const AssistantStep& s) {
  json::Value o = json::Value::object();
  o["key"] = s.key;
  o["title"] = s.title;
  o["help"] = s.help;
  o["source"] = SourceJSON(s.source);
  o["required"] = s.required;
  o["max_select"] = s.max_select;
  // Zero and false are the struct's defaults, so leaving out min_select and allow_repeat loses
  // nothing on the next load.
  if (s.min_select != 0) o["min_select"] = s.min_select;
  if (s.allow_repeat) o["allow_repeat"] = true;
  o["adds_price"] = s.adds_price;
  o["stock_role"] = s.stock_role;
  return o;
}

json::Value DefinitionJSON(const AssistantDefinition& d) {
  json::Value o = json::Value::object();
  o["id"] = d.id;
  o["name"] = d.name;
  o["enabled"] = d.enabled;
  o["trigger"] = SourceJSON(d.trigger);
  o["base_bar_units"] = d.base_bar_units;
  if (d.steps.empty()) {
    o["steps"] = nullptr;
  } else {
    json::Value steps = json::Value::array();
    for (const auto& s : d.steps) steps.push_back(StepJSON(s));
    o["steps"] = std::move(steps);
  }
  return o;
}

}  // namespace

// Both sides of a name comparison must pass through here: " Café " becomes "cafe", and so matches
// a fragment typed without the accent.
std::string NormalizeAssistantText(std::string_view s) {
  static constexpr text::LetterFold kFolds[] = {{U'á', 'a'}, {U'é', 'e'}, {U'í', 'i'},
                                                {U'ó', 'o'}, {U'ú', 'u'}, {U'ñ', 'n'}};
  return text::Fold(text::TrimSpace(s), kFolds);
}

// Ids are tried first, then name fragments; one hit in either list is enough. product_ids plays no
// part here, as FindByProduct reads it directly.
bool AssistantSource::Matches(std::string_view category_id, std::string_view category_name) const {
  for (const auto& id : category_ids) {
    // Trimming serves only to skip blank entries, which could otherwise match a category without
    // an id. The comparison itself is exact, so an entry " 7" does not match "7".
    if (!text::TrimSpace(id).empty() && id == category_id) return true;
  }
  std::string name = NormalizeAssistantText(category_name);
  for (const auto& m : category_match) {
    std::string frag = NormalizeAssistantText(m);
    // An empty fragment is found in every name, so one blank entry would match all categories.
    // Otherwise a fragment may stand anywhere: "bebida" matches "Bebidas frías".
    if (!frag.empty() && name.find(frag) != std::string::npos) return true;
  }
  return false;
}

const AssistantDefinition* AssistantsConfig::FindByCategory(std::string_view category_id,
                                                            std::string_view category_name) const {
  // When several triggers match, the earlier definition wins, so the order of the list is
  // significant.
  for (const auto& d : assistants) {
    if (d.enabled && d.trigger.Matches(category_id, category_name)) return &d;
  }
  return nullptr;
}

const AssistantDefinition* AssistantsConfig::FindByProduct(std::string_view product_id) const {
  // Without this, a blank entry in product_ids, trimmed to "", would match a product with an empty
  // id.
  if (text::TrimSpace(product_id).empty()) return nullptr;
  for (const auto& d : assistants) {
    if (!d.enabled) continue;
    for (const auto& p : d.trigger.product_ids) {
      if (text::TrimSpace(p) == product_id) return &d;
    }
  }
  return nullptr;
}

const AssistantDefinition* AssistantsConfig::FindByID(std::string_view id) const {
  for (const auto& d : assistants) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

AssistantsConfig LoadAssistants(const std::string& path) {
  SideFile f = ReadSideFile(path);
  // Only a file that was actually read goes on to parsing; each other state ends here with an
  // empty set.
  if (f.state != SideFile::kRead) return {};
  auto doc = json::Parse(f.text);
  AssistantsConfig set;
  // Syntax errors and wrongly shaped content end up in the same status, so both lead to the file
  // being moved aside.
  Status st = doc ? ReadAssistants(*doc, set) : Status(Fail(doc.error()));
  if (st) return set;
  MoveAsideBad(path, st.error());
  return {};  // nothing of a partly read file survives
}

// Shares DefinitionJSON with SaveAssistants, so the two cannot differ in members or in how empty
// values are written.
std::string AssistantDefinitionJSON(const AssistantDefinition& d) {
  return json::Write(DefinitionJSON(d));
}

Status SaveAssistants(const std::string& path, const AssistantsConfig& set) {
  json::Value doc = json::Value::object();
  if (set.assistants.empty()) {
    doc["assistants"] = nullptr;
  } else {
    json::Value list = json::Value::array();
    for (const auto& d : set.assistants) list.push_back(DefinitionJSON(d));
    doc["assistants"] = std::move(list);
  }
  // The text is built before the lock is taken, so other writers wait only for the write itself.
  std::string out = json::WriteIndent(doc, "  ");
  std::lock_guard lock(FileWriteMutex());
  // No secrets in this file; others (the catalogue restore) write it with the same mode.
  return files::WriteAtomic(path, out, 0644);
}

}  // namespace pos::config
