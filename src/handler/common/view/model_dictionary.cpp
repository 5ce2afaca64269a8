/*
 * Answers the template engine's questions about a page (is this section shown, what is this value,
 * which template goes here) by looking names up in the JSON view model. Each open section is a
 * frame that points at its own data and at the frame around it, and a lookup walks these frames
 * from the inside out. Section and include iterators create the frames as the engine descends, so
 * an outer frame must outlive the ones made from it. All frames of one expansion share a scratch
 * store, which keeps written-out numbers alive for the engine.
 */
#include "handler/common/view/model_dictionary.h"

#include "base/json.h"

namespace pos::view {

namespace {

constexpr std::string_view kNot = "NOT_";
constexpr std::string_view kValue = "Value";
constexpr std::string_view kTemplateKey = "@template";

std::string_view Name(const ctemplate::TemplateString& s) {
  return {s.data(), s.size()};
}

// The value must be a number. Fractions are compared as double because reading 0.5 as an integer
// would give 0 and hide its section.
bool IsZero(const Model& v) {
  if (v.is_number_float()) return v.get<double>() == 0.0;
  if (v.is_number_unsigned()) return v.get<uint64_t>() == 0;
  return v.get<int64_t>() == 0;
}

// Whether {{#K}} shows for the value of K, and whether {{#NOT_K}} does; an include shows
// neither.
enum class Shows { kSection, kNot, kNeither };

Shows ShowsFor(const Model& v) {
  switch (v.type()) {
    case Model::value_t::string:
      return v.get_ref<const std::string&>().empty() ? Shows::kNot : Shows::kSection;
    case Model::value_t::boolean:
      return v.get<bool>() ? Shows::kSection : Shows::kNot;
    case Model::value_t::number_integer:
    case Model::value_t::number_unsigned:
    case Model::value_t::number_float:
      return IsZero(v) ? Shows::kNot : Shows::kSection;
    case Model::value_t::object:
      // Tested before emptiness: an include has at least its "@template" key, so it would
      // otherwise count as a filled object and open {{#K}}.
      if (IsInclude(v)) return Shows::kNeither;
      return v.empty() ? Shows::kNot : Shows::kSection;
    case Model::value_t::array:
      if (v.empty()) return Shows::kNot;
      // One element that is not an include is enough: [include, 5] shows the section, while a list
      // of includes alone shows neither form.
      for (const auto& el : v) {
        if (!IsInclude(el)) return Shows::kSection;
      }
      return Shows::kNeither;
    default:  // null
      return Shows::kNot;
  }
}

}  // namespace

// An object whose "@template" is not a string counts as ordinary section data.
bool IsInclude(const Model& v) {
  if (!v.is_object()) return false;
  auto it = v.find(kTemplateKey);
  return it != v.end() && it->is_string();
}

// Owns its dictionaries, so a reference from Next() is good only while the iterator lives. Next()
// does no bounds check and relies on HasNext() being asked first.
class ModelDictionary::Frames final : public ctemplate::TemplateDictionaryInterface::Iterator {
 public:
  explicit Frames(std::vector<std::unique_ptr<ModelDictionary>> items) : items_(std::move(items)) {}
  bool HasNext() const override { return next_ < items_.size(); }
  const ctemplate::TemplateDictionaryInterface& Next() override { return *items_[next_++]; }

 private:
  std::vector<std::unique_ptr<ModelDictionary>> items_;
  size_t next_ = 0;
};

ModelDictionary::ModelDictionary(const Model& root,
                                 const std::vector<std::pair<std::string, std::string>>* page_parts)
    : object_(&root), page_parts_(page_parts), scratch_(std::make_shared<Scratch>()) {}

// Leaves page_parts_ null: only a page's root carries the list, and PagePart() climbs to it.
ModelDictionary::ModelDictionary(const Model* object, const Model* value,
                                 const ModelDictionary* outer, std::shared_ptr<Scratch> scratch)
    : object_(object), value_(value), outer_(outer), scratch_(std::move(scratch)) {}

ModelDictionary::~ModelDictionary() = default;

// A null pointer means the name is not held here; a key holding JSON null still returns a pointer
// and so ends the outward search. A scalar frame answers to "Value" alone. Names starting with '@'
// never match, which keeps "@template" from being printed by a marker.
const Model* ModelDictionary::Own(std::string_view name) const {
  if (value_ != nullptr) return name == kValue ? value_ : nullptr;
  if (object_ == nullptr || !object_->is_object() || name.empty() || name.front() == '@') {
    return nullptr;
  }
  for (const auto& [key, v] : object_->get_ref<const Model::object_t&>()) {
    if (key == name) return &v;
  }
  return nullptr;
}

const Model* ModelDictionary::Find(std::string_view name) const {
  for (const ModelDictionary* d = this; d != nullptr; d = d->outer_) {
    if (const Model* v = d->Own(name)) return v;
  }
  return nullptr;
}

// In each frame the name as written is tried before the part after "NOT_", and the first hit
// decides. With {"Rows": []}, "Rows" gives false and "NOT_Rows" gives true. A name held by no
// frame gives false both ways.
bool ModelDictionary::Shown(std::string_view name) const {
  const bool negated = name.starts_with(kNot);
  for (const ModelDictionary* d = this; d != nullptr; d = d->outer_) {
    if (const Model* v = d->Own(name)) return ShowsFor(*v) == Shows::kSection;
    if (negated) {
      if (const Model* v = d->Own(name.substr(kNot.size()))) return ShowsFor(*v) == Shows::kNot;
    }
  }
  return false;
}

// The result only points at characters, so they must outlast this call: strings stay in the model,
// the boolean words are literals, and numbers go to the scratch store. Null, objects and lists
// print as nothing.
ctemplate::TemplateString ModelDictionary::GetValue(
    const ctemplate::TemplateString& variable) const {
  const Model* v = Find(Name(variable));
  if (v == nullptr) return ctemplate::TemplateString("", 0);
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return ctemplate::TemplateString(s.data(), s.size());
  }
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number()) {
    // A deque does not move its elements when it grows at the end, so the texts handed out earlier
    // stay valid.
    const std::string& s = scratch_->texts.emplace_back(json::Write(*v));
    return ctemplate::TemplateString(s.data(), s.size());
  }
  return ctemplate::TemplateString("", 0);
}

bool ModelDictionary::IsHiddenSection(const ctemplate::TemplateString& name) const {
  return !Shown(Name(name));
}

bool ModelDictionary::IsUnhiddenSection(const ctemplate::TemplateString& name) const {
  return Shown(Name(name));
}

ctemplate::TemplateDictionaryInterface::Iterator* ModelDictionary::CreateSectionIterator(
    const ctemplate::TemplateString& section) const {
  std::vector<std::unique_ptr<ModelDictionary>> items;
  // The outer frame is this one even when the section's data was found further out, so lookups
  // continue from where the marker stands.
  auto frame = [&](const Model* object, const Model* value) {
    items.push_back(
        std::unique_ptr<ModelDictionary>(new ModelDictionary(object, value, this, scratch_)));
  };
  const std::string_view name = Name(section);
  const Model* v = Find(name);
  if (v != nullptr && v->is_object()) {
    frame(v, nullptr);
  } else if (v != nullptr && v->is_array()) {
    for (const auto& el : *v) {
      // In a mixed list the includes belong to {{>K}}, so the section repeats for the other
      // elements only.
      if (IsInclude(el)) continue;
      if (el.is_object()) {
        frame(&el, nullptr);
      } else {
        // An element that is itself a list lands here too, and {{#Value}} then loops over it.
        frame(nullptr, &el);
      }
    }
  } else {
    // A flag, a text or a number, or a NOT_ section: once, over the data around it.
    frame(nullptr, nullptr);
  }
  return new Frames(std::move(items));
}

// The frame of an included template has no outer frame and no list of its own, so the climb stops
// there and page parts resolve only from the page's own template.
const std::string* ModelDictionary::PagePart(std::string_view name) const {
  const ModelDictionary* root = this;
  while (root->outer_ != nullptr) root = root->outer_;
  if (root->page_parts_ == nullptr) return nullptr;
  for (const auto& [marker, file] : *root->page_parts_) {
    if (marker == name) return &file;
  }
  return nullptr;
}

// Keeps the order of the list. GetIncludeTemplateName() and CreateTemplateIterator() both rely on
// it, so that template number n is paired with the data of include n.
std::vector<const Model*> ModelDictionary::Includes(std::string_view name) const {
  std::vector<const Model*> out;
  const Model* v = Find(name);
  if (v == nullptr) return out;
  if (IsInclude(*v)) {
    out.push_back(v);
  } else if (v->is_array()) {
    for (const auto& el : *v) {
      if (IsInclude(el)) out.push_back(&el);
    }
  }
  return out;
}

// A model key with the marker's name takes precedence over a page part: if that key holds plain
// text, the include is hidden even though the part exists.
bool ModelDictionary::IsHiddenTemplate(const ctemplate::TemplateString& name) const {
  const std::string_view n = Name(name);
  if (Find(n) != nullptr) return Includes(n).empty();
  return PagePart(n) == nullptr;
}

const char* ModelDictionary::GetIncludeTemplateName(const ctemplate::TemplateString& variable,
                                                    int dictnum) const {
  const std::string_view n = Name(variable);
  if (Find(n) == nullptr) {
    const std::string* file = PagePart(n);
    // A page part is included once, so only index 0 has a name.
    return file != nullptr && dictnum == 0 ? file->c_str() : nullptr;
  }
  const std::vector<const Model*> includes = Includes(n);
  if (dictnum < 0 || static_cast<size_t>(dictnum) >= includes.size()) return nullptr;
  // The const operator[] needs the key to exist; Includes() returns only objects that passed
  // IsInclude(), which ensures a string there. The pointer refers to the model's own text.
  return (*includes[static_cast<size_t>(dictnum)])[kTemplateKey]
      .get_ref<const std::string&>()
      .c_str();
}

ctemplate::TemplateDictionaryInterface::Iterator* ModelDictionary::CreateTemplateIterator(
    const ctemplate::TemplateString& section) const {
  // An included template sees its own object only: no outer frame, no page parts.
  std::vector<std::unique_ptr<ModelDictionary>> items;
  const std::string_view n = Name(section);
  if (Find(n) == nullptr) {
    if (PagePart(n) != nullptr) {
      // Without an object, a value or an outer frame, every name in a page part resolves to
      // nothing.
      items.push_back(std::unique_ptr<ModelDictionary>(
          new ModelDictionary(nullptr, nullptr, nullptr, scratch_)));
    }
  } else {
    for (const Model* inc : Includes(n)) {
      items.push_back(
          std::unique_ptr<ModelDictionary>(new ModelDictionary(inc, nullptr, nullptr, scratch_)));
    }
  }
  return new Frames(std::move(items));
}

// Writes this frame's own data only; a flag's frame has none and prints as {}.
void ModelDictionary::DumpToString(std::string* out, int level) const {
  out->append(static_cast<size_t>(level) * ctemplate::kIndent, ' ');
  if (value_ != nullptr) {
    out->append(json::Write(*value_));
  } else if (object_ != nullptr) {
    out->append(json::Write(*object_));
  } else {
    out->append("{}");
  }
  out->push_back('\n');
}

}  // namespace pos::view
