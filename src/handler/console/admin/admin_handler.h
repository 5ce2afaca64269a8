#pragma once
// The administration console "/admin": one page with a side menu that shows one section at a
// time. Each back-office area registers its sections (a filler that gathers the section's keys,
// and the template "admin/<section>.html" that shows them) and its own action routes; the
// console itself only renders.
//
// Page data handed to "admin.html": "Config" (names the page shows, never a credential),
// "Tema", "Section", "Message", "MessageIsError", "Notices" (what must be dealt with, from
// AddNotices), "Menu" (the side menu with the active link
// marked) and "Body": the section's template with the section's keys, "Message" and "Form"
// (the form view a caller gives, e.g. an edit form with its error). A section without a
// template renders the frame with an empty main area.
//
// Access to "/admin" and below is decided by the host's access table before any handler runs.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/store.h"
#include "config/tema.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::handler::admin {

// Adds a section's keys to its data. Errors while gathering are not shown: the key then holds
// an empty list. A filler may set "Message" in `data` when the caller gave none (the listing
// failures of the tools and sync sections).
using SectionFiller = std::function<void(const server::Request& r, view::Model& data)>;

struct AdminHandlerDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  config::TemaConfig tema;
};

class AdminHandler {
 public:
  explicit AdminHandler(AdminHandlerDeps deps);

  // Before serving: one filler per section name (a second registration of a name fails).
  Status AddSection(std::string name, SectionFiller filler);
  // Before serving: a source of notices shown above every section until their cause is dealt
  // with; each notice is {"Text", "Link"} (the section that deals with it).
  using NoticeSource = std::function<view::Model()>;
  void AddNotices(NoticeSource source);

  // "/admin" and "/admin/" (the subtree: paths no other route claims land here too).
  Status RegisterRoutes(server::Router& mux);
  // Any method: the section of the query ("products" when absent) with its "msg"; the former
  // names "pull" and "sincro" answer 303 to the sync section, keeping the message.
  void Home(const server::Request& r, server::Response& w);

  // Renders the whole page for `section` with status 200. `form` (may be null) is the caller's
  // form view, filed under "Form".
  void RenderSection(const server::Request& r, server::Response& w, std::string_view section,
                     const view::Model* form, std::string_view message) const;
  // The page data without rendering; "Body" always holds the section's keys ("@template" only
  // when the section has a template).
  view::Model SectionModel(const server::Request& r, std::string_view section,
                           const view::Model* form, std::string_view message) const;

  // Renders page data made by SectionModel (and changed by the caller) with status 200.
  void RenderPage(server::Response& w, view::Model data) const;

  const config::ConfigStore& Config() const { return *deps_.cfg; }

 private:
  AdminHandlerDeps deps_;
  std::map<std::string, SectionFiller, std::less<>> sections_;
  std::vector<NoticeSource> notices_;
};

// The side menu: groups of links, the link of `section` (or of the list its edit page belongs
// to) marked active.
view::Model AdminMenu(std::string_view section);

}  // namespace pos::handler::admin
