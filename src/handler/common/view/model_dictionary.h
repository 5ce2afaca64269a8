#pragma once
// The engine's dictionary read straight from a JSON view model, without copying it.
//
// Names resolve where the data is: a marker is looked up in the innermost section's own
// object first, then in the sections around it, up to the page. The first object that holds
// the name decides, whatever its value: a row whose "Sales" is false shows {{#NOT_Sales}} and
// never the page's "Sales". A section found further out is entered from where the marker
// stands, so names inside it still see the inner objects first (a flag of the page opening a
// block inside {{#Bars}} still reads Bars' own "Rows").
//
// Thread-safety: one dictionary serves one expansion on one thread; the model must stay
// unchanged and alive until the expansion ends.
#include <ctemplate/template_dictionary_interface.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handler/common/view/view.h"

namespace pos::view {

// Whether `v` is an include: an object naming its template under "@template".
bool IsInclude(const Model& v);

class ModelDictionary final : public ctemplate::TemplateDictionaryInterface {
 public:
  // A page's root: `page_parts` are the includes ({marker, template name}) it offers without
  // the model naming them.
  ModelDictionary(const Model& root,
                  const std::vector<std::pair<std::string, std::string>>* page_parts);
  ~ModelDictionary() override;

 protected:
  ctemplate::TemplateString GetValue(const ctemplate::TemplateString& variable) const override;
  bool IsHiddenSection(const ctemplate::TemplateString& name) const override;
  bool IsUnhiddenSection(const ctemplate::TemplateString& name) const override;
  bool IsHiddenTemplate(const ctemplate::TemplateString& name) const override;
  const char* GetIncludeTemplateName(const ctemplate::TemplateString& variable,
                                     int dictnum) const override;
  Iterator* CreateTemplateIterator(const ctemplate::TemplateString& section) const override;
  Iterator* CreateSectionIterator(const ctemplate::TemplateString& section) const override;
  void DumpToString(std::string* out, int level) const override;

 private:
  // Texts made while expanding (numbers written out), kept until the expansion ends.
  struct Scratch {
    std::deque<std::string> texts;
  };
  // The dictionaries of one section or include, handed to the engine one by one.
  class Frames;
  // A section's own data: an object, a scalar list element (read as "Value"), or nothing (a
  // flag's section, which only sees the data around it).
  ModelDictionary(const Model* object, const Model* value, const ModelDictionary* outer,
                  std::shared_ptr<Scratch> scratch);

  // The value this frame holds under `name`, or null when it holds none.
  const Model* Own(std::string_view name) const;
  // The innermost value under `name` (searching outward), or null.
  const Model* Find(std::string_view name) const;
  // Whether {{#name}} is shown here.
  bool Shown(std::string_view name) const;
  // The include objects the innermost holder of `name` gives (or the page part's name).
  std::vector<const Model*> Includes(std::string_view name) const;
  const std::string* PagePart(std::string_view name) const;

  const Model* object_ = nullptr;
  const Model* value_ = nullptr;
  const ModelDictionary* outer_ = nullptr;
  const std::vector<std::pair<std::string, std::string>>* page_parts_ = nullptr;
  std::shared_ptr<Scratch> scratch_;
};

}  // namespace pos::view
