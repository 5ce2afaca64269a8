/*
 * Parses template sources into a frozen set, expands a template of that set over a JSON view
 * model, and puts the result into an HTTP response. Building checks and parses every source up
 * front, so a set that exists is complete and no longer changes. Rendering checks the names first,
 * then lets the engine expand through a ModelDictionary; the response is filled only once the
 * outcome is known. The process-wide set is built once, on the first request for it, and its
 * outcome is kept.
 */
#include "handler/common/view/view.h"

#include <ctemplate/template.h>
#include <ctemplate/template_cache.h>

#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "handler/common/view/model_dictionary.h"
#include "handler/common/view/modifiers.h"

namespace pos::view {

namespace {

constexpr std::string_view kPragma = "{{%AUTOESCAPE context=\"HTML\"}}";
// The engine caches a template under its name and strip mode together, so parsing and expanding
// must pass the same mode.
constexpr ctemplate::Strip kStrip = ctemplate::STRIP_BLANK_LINES;

// The engine reports its errors only on std::cerr. Failures are rare, so the text is fetched by
// repeating the failed step with std::cerr redirected; the lock keeps two captures apart.
std::mutex cerr_mu;

class CerrCapture {
 public:
  CerrCapture() : old_(std::cerr.rdbuf(buf_.rdbuf())) {}
  // Runs before buf_ is destroyed, so std::cerr never points at a dead buffer.
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  std::string Text() const {
    std::string s = buf_.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

 private:
  // Must be declared before old_: members are built in this order, and the initializer of old_
  // already redirects std::cerr into this buffer.
  std::ostringstream buf_;
  std::streambuf* old_;
};

// The page parts every template may include without its view model naming them: each
// "page/NAME.html" as {{>PAGE_NAME}} (upper case), with no values of its own.
constexpr std::string_view kPagePartsFolder = "page/";

// Expects a name that starts with "page/". For example "page/side-menu.html" loses folder and
// extension and becomes "PAGE_SIDE_MENU".
std::string PagePartMarker(std::string_view name) {
  std::string_view stem = name.substr(kPagePartsFolder.size());
  if (auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  std::string marker = "PAGE_";
  for (char c : stem) {
    marker += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : (c == '-' ? '_' : c);
  }
  return marker;
}

// The first include of the model that names no template of the set, or null.
template <class HasFn>
const std::string* MissingInclude(const Model& v, const HasFn& has) {
  // Walks depth first, an object's own "@template" before its children, and covers the whole
  // model, including data that no marker would show. The returned pointer refers to a string
  // inside the model.
  if (v.is_object()) {
    if (IsInclude(v) && !has(v["@template"].get_ref<const std::string&>())) {
      return &v["@template"].get_ref<const std::string&>();
    }
    for (const auto& [key, child] : v.items()) {
      if (const std::string* m = MissingInclude(child, has)) return m;
    }
  } else if (v.is_array()) {
    for (const auto& child : v) {
      if (const std::string* m = MissingInclude(child, has)) return m;
    }
  }
  return nullptr;
}

}  // namespace

struct TemplateSet::Impl {
  ctemplate::TemplateCache cache;
  // The transparent comparison lets Has() search with a string_view without building a string.
  std::set<std::string, std::less<>> names;
  // ModelDictionary receives the address of this list, so it must not change during an expansion.
  std::vector<std::pair<std::string, std::string>> page_parts;  // marker, template name
};

TemplateSet::TemplateSet() : impl_(std::make_unique<Impl>()) {}
TemplateSet::~TemplateSet() = default;

Result<std::shared_ptr<const TemplateSet>> TemplateSet::Build(
    std::span<const TemplateSource> sources) {
  RegisterModifiers();
  std::shared_ptr<TemplateSet> set(new TemplateSet());
  for (const auto& src : sources) {
    std::string name(src.name);
    // Without the pragma the engine would insert values unescaped.
    if (!src.text.starts_with(kPragma)) {
      return Fail("template " + name + ": must start with " + std::string(kPragma));
    }
    bool ok;
    std::string why;
    {
      // Unlike Render(), parsing captures on the first try, so the lock is held for each parse,
      // failed or not.
      std::lock_guard lock(cerr_mu);
      CerrCapture capture;
      ok = set->impl_->cache.StringToTemplateCache(name, src.text.data(), src.text.size(), kStrip);
      why = capture.Text();
    }
    if (!ok) return Fail("parsing template " + name + ": " + (why.empty() ? "invalid" : why));
    set->impl_->names.insert(name);
    if (name.starts_with(kPagePartsFolder)) {
      set->impl_->page_parts.emplace_back(PagePartMarker(name), name);
    }
  }
  // A frozen cache takes no more templates, so this comes after the last source.
  set->impl_->cache.Freeze();
  return std::shared_ptr<const TemplateSet>(std::move(set));
}

bool TemplateSet::Has(std::string_view name) const {
  return impl_->names.contains(name);
}

// Both name checks run before the engine is involved, so an unknown template or include gives a
// clear reason without a capture.
Result<std::string> TemplateSet::Render(std::string_view name, const Model& data) const {
  if (!Has(name)) return Fail("template \"" + std::string(name) + "\" is undefined");
  // Caught here so that the engine does not print its own complaint.
  if (const std::string* missing =
          MissingInclude(data, [this](const std::string& n) { return Has(n); })) {
    return Fail("included template \"" + *missing + "\" is undefined");
  }
  auto expand = [&](std::string& out) {
    // Each attempt gets a new dictionary, and with it an empty scratch store, so the repeat starts
    // from the same state as the first try.
    const ModelDictionary dict(data, &impl_->page_parts);
    return impl_->cache.ExpandWithData(ctemplate::TemplateString(name.data(), name.size()), kStrip,
                                       &dict, nullptr, &out);
  };
  std::string out;
  if (expand(out)) return out;
  std::string why;
  {
    std::lock_guard lock(cerr_mu);
    CerrCapture capture;
    // The repeat writes to its own buffer and its result is ignored: it runs only for the error
    // text, and the call fails either way.
    std::string again;
    expand(again);
    why = capture.Text();
  }
  return Fail(why.empty() ? std::string("no se pudo mostrar la página") : why);
}

namespace {
std::once_flag load_once;
std::shared_ptr<const TemplateSet> process_set;
Status load_status;

// Runs once even when it fails: the error is kept, process_set stays null, and later calls to
// LoadTemplates() return the same error without parsing again.
void LoadOnce() {
  auto set = TemplateSet::Build(EmbeddedTemplates());
  if (!set) {
    load_status = std::unexpected(set.error());
    return;
  }
  process_set = *set;
}
}  // namespace

Status LoadTemplates() {
  std::call_once(load_once, LoadOnce);
  return load_status;
}

const TemplateSet& Templates() {
  if (auto st = LoadTemplates(); !st) log::Fatal(st.error().Message());
  // Relies on log::Fatal() ending the process, because process_set is null after a failed load.
  return *process_set;
}

void RenderTemplate(server::Response& w, const TemplateSet& set, std::string_view name,
                    const Model& data) {
  auto html = set.Render(name, data);
  if (!html) {
    log::Printf("Template error {}: {}", name, html.error().Message());
    // Headers meant for a page that was never made (HX-Trigger, ...) go too.
    for (auto it = w.headers.begin(); it != w.headers.end();) {
      // Matches the prefix "HX-" in either case, so "hx-trigger" goes and "Content-Type" stays.
      // The loop continues from the iterator that erase() returns, since the erased one is no
      // longer valid.
      it = it->first.size() > 3 && (it->first[0] == 'H' || it->first[0] == 'h') &&
                   (it->first[1] == 'X' || it->first[1] == 'x') && it->first[2] == '-'
               ? w.headers.erase(it)
               : std::next(it);
    }
    w.Error("Error al mostrar la página", 500);
    return;
  }
  // The status is left as the caller set it; only the failure branch above changes it.
  w.Set("Content-Type", "text/html; charset=utf-8");
  w.body = std::move(*html);
}

void RenderTemplate(server::Response& w, std::string_view name, const Model& data) {
  RenderTemplate(w, Templates(), name, data);
}

// Goes through the normal rendering path, so the message is escaped by the template, and a failure
// here also ends in the plain 500 answer.
void RenderError(server::Response& w, std::string_view message) {
  Model data = Model::object();
  data["Error"] = std::string(message);
  RenderTemplate(w, "partials/error.html", data);
}

void WriteJSON(server::Response& w, int status, const Model& value) {
  w.Set("Content-Type", "application/json");
  w.status = status;
  w.body = json::Write(value);
  w.body += '\n';
}

}  // namespace pos::view
