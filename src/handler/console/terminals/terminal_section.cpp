/*
 * Puts one console section and its two routes in place, and answers a POST action in the same
 * response, without a redirect. Both routes end in Render, which lays the action, its result and
 * its error over the section's page. A subclass supplies the data, the configured check and the
 * command.
 */
#include "handler/console/terminals/terminal_section.h"

#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"

namespace pos::handler::admin {

Status TerminalSection::Register(AdminHandler& console, server::Router& mux) {
  // The callback keeps `this`, so the section must outlive the console it is added to.
  auto added = console.AddSection(std::string(names_.section),
                                  [this](const server::Request&, view::Model& data) {
                                    const std::string key(names_.data_key);
                                    if (!data.contains(key)) data[key] = SectionData("", "", "");
                                  });
  if (!added) return added;
  const std::string page = "/admin/" + std::string(names_.section);
  const std::string action = page + "/{action}";
  return mux.HandleAll({
      {page, screen::Bind(this, &TerminalSection::Section)},
      {action, screen::Bind(this, &TerminalSection::Action)},
  });
}

void TerminalSection::Render(const server::Request& r, server::Response& w, std::string_view action,
                             std::string_view result, std::string_view error) const {
  view::Model data = console_.SectionModel(r, names_.section, nullptr, "");
  // Plain assignment, so this action's outcome replaces anything the model already holds under the
  // key.
  data["Body"][std::string(names_.data_key)] = SectionData(action, result, error);
  console_.RenderPage(w, std::move(data));
}

void TerminalSection::Section(const server::Request& r, server::Response& w) {
  Render(r, w, "", "", "");
}

void TerminalSection::Action(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  std::string action = r.PathValue("action");
  // The path segment wins; the form field counts when the segment is empty.
  if (action.empty()) action = r.FormValue("action");
  if (!Configured()) return Render(r, w, action, "", names_.disabled);
  auto [result, error] = Run(r, action);
  Render(r, w, action, result, error);
}

}  // namespace pos::handler::admin
