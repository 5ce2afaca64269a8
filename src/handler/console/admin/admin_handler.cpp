/*
 * Builds the console page from parts registered beforehand. Home picks the section from the query,
 * SectionModel runs its filler and wraps the result with configuration, notices and menu, and
 * RenderPage decides whether the main area is shown. The section and notice lists are changed
 * without a lock, so registration has to finish before requests are served.
 */
#include "handler/console/admin/admin_handler.h"

#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "handler/console/admin/admin_forms.h"

namespace pos::handler::admin {

namespace {

constexpr std::string_view kDefaultSection = "products";
constexpr std::string_view kSyncSection = "sync";

// A section name chooses a template file: only plain names may.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

view::Model ConfigModel(const config::Config& cfg) {
  return {{"Company", {{"Name", cfg.company.name}}},
          {"Branding", {{"AppTitle", cfg.branding.app_title}}}};
}

}  // namespace

AdminHandler::AdminHandler(AdminHandlerDeps deps) : deps_(std::move(deps)) {}

Status AdminHandler::AddSection(std::string name, SectionFiller filler) {
  // The same name rule guards the template path in SectionModel, so a section accepted here can
  // also have a template.
  if (!IsPlainName(name)) return Fail("nombre de sección inválido: " + name);
  // emplace keeps the filler registered first; the second one is reported, not swapped in.
  if (!sections_.emplace(name, std::move(filler)).second) {
    return Fail("sección registrada dos veces: " + name);
  }
  return Ok();
}

void AdminHandler::AddNotices(NoticeSource source) {
  // An empty std::function would throw when SectionModel calls it.
  if (source) notices_.push_back(std::move(source));
}

Status AdminHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"/admin", screen::Bind(this, &AdminHandler::Home)},
      {"/admin/", screen::Bind(this, &AdminHandler::Home)},
  });
}

void AdminHandler::Home(const server::Request& r, server::Response& w) {
  std::string section = r.Query("section");
  if (section.empty()) section = kDefaultSection;
  const std::string message = r.Query("msg");
  if (section == "pull" || section == "sincro") {
    return RedirectToSection(r, w, kSyncSection, message);
  }
  RenderSection(r, w, section, nullptr, message);
}

view::Model AdminHandler::SectionModel(const server::Request& r, std::string_view section,
                                       const view::Model* form, std::string_view message) const {
  // Holding the shared pointer keeps this configuration alive until the page data is built.
  const std::shared_ptr<const config::Config> cfg = deps_.cfg->Current();
  view::Model body = view::Model::object();
  body["Section"] = section;
  body["Message"] = message;
  // Runs after "Message" is set and before "Form", so a filler can replace the message, while a
  // form given by the caller replaces the filler's default one.
  if (auto it = sections_.find(section); it != sections_.end() && it->second) {
    it->second(r, body);
  }
  if (form != nullptr) body["Form"] = *form;
  // Read back from the body because the filler may have changed it; the frame's message and error
  // flag must follow the same text.
  const std::string shown = body.value("Message", std::string(message));
  const std::string tmpl = "admin/" + std::string(section) + ".html";
  if (IsPlainName(section) && view::Templates().Has(tmpl)) body["@template"] = tmpl;

  view::Model data;
  data["Config"] = ConfigModel(*cfg);
  data["Tema"] = {{"LogoURL", deps_.tema.logo_url}, {"LogoAlt", deps_.tema.logo_alt}};
  data["Section"] = section;
  data["Message"] = shown;
  data["MessageIsError"] = shown.starts_with("Error");
  view::Model notices = view::Model::array();
  for (const NoticeSource& source : notices_) {
    for (auto& n : source()) notices.push_back(std::move(n));
  }
  data["Notices"] = std::move(notices);
  data["Menu"] = AdminMenu(section);
  data["Body"] = std::move(body);
  return data;
}

void AdminHandler::RenderSection(const server::Request& r, server::Response& w,
                                 std::string_view section, const view::Model* form,
                                 std::string_view message) const {
  RenderPage(w, SectionModel(r, section, form, message));
}

void AdminHandler::RenderPage(server::Response& w, view::Model data) const {
  w.status = 200;
  w.Set("Cache-Control", "no-store");
  // Without a template of its own the section leaves the main area empty.
  if (!data["Body"].contains("@template")) data.erase("Body");
  view::RenderTemplate(w, "admin.html", data);
}

}  // namespace pos::handler::admin
