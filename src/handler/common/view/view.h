#pragma once
// The view layer every screen renders through: one template set embedded in the executable,
// escaped by context, fed from a JSON view model; and the JSON answer writer.
//
// View model -> template (ctemplate markers, names case-sensitive):
//   "K": "text" / number  -> {{K}}; also shows {{#K}} when non-empty / non-zero, else {{#NOT_K}}
//   "K": true / false     -> shows {{#K}} or {{#NOT_K}}; {{K}} writes "true" / "false"
//   "K": null             -> shows {{#NOT_K}} (a key left out shows neither section)
//   "K": {...}            -> section {{#K}}...{{/K}} over the object's keys (keys of the data
//                            around it stay visible inside); an empty object shows {{#NOT_K}}
//   "K": [...]            -> the section once per element (a scalar element is {{Value}});
//                            an empty list shows {{#NOT_K}}
//   "K": {"@template": "partials/cart.html", ...} (or a list of such) -> {{>K}} includes that
//                            template with the object's keys only (includes see nothing else)
// A name resolves in the innermost data that holds it, whatever its value: a row's false "K"
// shows the row's {{#NOT_K}}, never the page's "K"; inside a section opened by an outer name,
// the inner data still comes first (see model_dictionary.h).
// The page parts: a template "page/NAME.html" is included by any template (at its top level)
// as {{>PAGE_NAME}}, without the view model naming it: page/head.html is {{>PAGE_HEAD}}.
// Values in a URL's query take {{V:u}} (the engine's own query escaping).
// Formatting modifiers for one value: {{Total:x-money}} "$1.200", {{Total:x-raw-money}} 1200,
// {{Units:x-base-bars}} "1.5 barras", {{Units:x-base-bars-input}} "1.5",
// {{Type:x-promo-type}} "Happy hour", {{When:x-date}} "2024-03-05",
// {{When:x-datetime}} "2024-03-05 14:07" (RFC 3339 text, in its own offset; the zero time
// gives ""), {{Qty:x-qty}} "1.15", {{Days:x-days}} "Lun,Mié", {{Method:x-payment-label}},
// {{Color:x-text-on}} "#111827" or "#ffffff" (the text colour that reads best on that "#RRGGBB").
// JSON for a page script: <script type="application/json" id="x">{{Data:x-json}}</script>, read
// with JSON.parse(el.textContent); the JSON text is written again with <, >, & and the line
// separators escaped, so it cannot end the element (text that is not JSON gives null).
// A static file by its URL with the file's content version, which browsers keep for good:
// {{ASSET:x-asset=/static/css/pos.css}}, or {{HtmxSrc:x-asset-url}} for a path the model holds.
// Functions of several values or none (mul, add, lenMap, mkSlice, intsCSV, hasPrefix, toMoney,
// the payment-method lists) are computed into the view model (see funcs.h).
//
// Every template file starts with {{%AUTOESCAPE context="HTML"}}.
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace pos::view {

using Model = nlohmann::ordered_json;

struct TemplateSource {
  std::string_view name;  // path below the templates folder: "pos.html", "partials/cart.html"
  std::string_view text;
};

// The template files compiled into the executable.
std::span<const TemplateSource> EmbeddedTemplates();

class TemplateSet {
 public:
  // Parses every source (modifiers are registered first) and freezes the set; the first parse
  // failure is returned.
  static Result<std::shared_ptr<const TemplateSet>> Build(std::span<const TemplateSource> sources);
  ~TemplateSet();

  bool Has(std::string_view name) const;
  // The whole output, or the reason it could not be produced.
  Result<std::string> Render(std::string_view name, const Model& data) const;

 private:
  TemplateSet();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Builds the process-wide set from the embedded templates; call once at start-up, before
// serving. Returns the parse error (the caller ends the process).
Status LoadTemplates();
// The process-wide set (LoadTemplates runs on first use when the start-up did not call it; a
// parse failure there ends the process).
const TemplateSet& Templates();

// Renders into a buffer, then answers with it ("text/html; charset=utf-8"; the status the
// caller set, 200 by default). A missing template or a rendering failure is logged as
// "Template error <name>: <reason>" and answered 500 with a short plain message instead.
void RenderTemplate(server::Response& w, std::string_view name, const Model& data);
void RenderTemplate(server::Response& w, const TemplateSet& set, std::string_view name,
                    const Model& data);
// The shared error box (partials/error.html with key "Error").
void RenderError(server::Response& w, std::string_view message);

// "Content-Type: application/json", the status, the value as one JSON text (peer-compatible
// escapes) and a line break.
void WriteJSON(server::Response& w, int status, const Model& value);

}  // namespace pos::view
