/*
 * Signs browsers in and out through the login service and a signed session cookie. LoginPage shows
 * the form or checks the posted user and password; on success it sets the cookie and redirects to
 * the page named by "next". That target travels from the query into the form and back, and
 * ReturnPath filters it at each use. Logout ends the session, clears the cookie and returns to the
 * login page.
 */
#include "handler/common/auth/auth_handler.h"

#include <string>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "handler/common/auth/page_model.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"

namespace pos::handler {

domain::Role RoleFromRequest(const server::Request& r, const server::SessionSource* sessions) {
  if (auto s = screen::CurrentSession(sessions, r)) return s->role;
  return domain::Role(domain::kRoleCajero);
}

AuthHandler::AuthHandler(std::shared_ptr<config::ConfigStore> cfg, config::TemaConfig tema,
                         std::shared_ptr<const service::AuthService> auth)
    : cfg_(std::move(cfg)), tema_(std::move(tema)), auth_(std::move(auth)), sessions_(auth_) {}

Status AuthHandler::RegisterRoutes(server::Router& mux) {
  return mux.HandleAll({
      {"GET /login", screen::Bind(this, &AuthHandler::LoginPage)},
      {"POST /login", screen::Bind(this, &AuthHandler::LoginPage)},
      {"POST /logout", screen::Bind(this, &AuthHandler::Logout)},
  });
}

std::string ReturnPath(std::string_view next) {
  constexpr std::string_view kDefault = "/pos";
  // Only a path of this server: "//host" and "/\\host" would leave it.
  if (next.empty() || next.front() != '/') return std::string(kDefault);
  if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return std::string(kDefault);
  // Control characters have no place in a redirect header. The unsigned type keeps UTF-8 bytes
  // from 0x80 up from counting as negative and so as below 0x20.
  for (unsigned char c : next) {
    if (c < 0x20 || c == 0x7f || c == '\\') return std::string(kDefault);
  }
  // A prefix test, so "/login?next=/x" also becomes "/pos" and a signed-in user is not sent round
  // the login again.
  if (next.starts_with("/login") || next.starts_with("/logout")) return std::string(kDefault);
  return std::string(next);
}

void AuthHandler::RenderLogin(server::Response& w, std::string_view error, std::string_view next) {
  if (!error.empty()) w.status = 401;
  view::Model m = view::Model::object();
  m["Config"] = AuthPageConfigModel(*cfg_->Current());
  m["Tema"] = AuthPageTemaModel(tema_);
  m["Error"] = std::string(error);
  const std::string back = ReturnPath(next);
  if (back != "/pos") m["Next"] = back;
  view::RenderTemplate(w, "login.html", m);
}

void AuthHandler::LoginPage(const server::Request& r, server::Response& w) {
  if (r.method == "GET" || r.method == "HEAD") {
    if (sessions_.SessionFromRequest(r)) {
      w.Redirect(r, ReturnPath(r.Query("next")), 302);
      return;
    }
    RenderLogin(w, "", r.Query("next"));
    return;
  }
  if (r.method != "POST") {
    screen::MethodNotAllowed(w, "GET, POST", "Metodo no permitido");
    return;
  }
  // A malformed multipart body leaves no fields: it must not pass for an empty login.
  if (screen::FormUnreadable(r)) {
    // No "next" is passed on, since an unreadable form has no fields to take it from.
    RenderLogin(w, screen::kFormUnreadableText);
    return;
  }
  const std::string next = r.PostFormValue("next");
  // Credentials are read from the body only: a password in the address would end up in
  // browser histories and logs.
  Duration retry_after{};
  auto session = auth_->Login(r.PostFormValue("username"), r.PostFormValue("password"),
                              service::ClientAddress(r.remote_addr), &retry_after);
  if (!session && session.error().Is(service::ErrLoginThrottled())) {
    RenderLogin(w, session.error().Message(), next);
    // Must follow RenderLogin, which sets 401 for any non-empty error.
    w.status = 429;
    // Whole seconds, rounded up: an early retry would only be refused again.
    int64_t seconds = (retry_after.ns + Duration::kSecond - 1) / Duration::kSecond;
    // A wait of 1.2 seconds gives 2; a wait of zero still gives 1.
    w.Set("Retry-After", std::to_string(seconds > 0 ? seconds : 1));
    return;
  }
  if (!session) {
    // Every failure other than throttling gets the same words, so the page does not tell whether
    // the user name exists.
    RenderLogin(w, kLoginFailed, next);
    return;
  }
  w.SetCookie(sessions_.SessionCookie(auth_->SignToken(*session)));
  w.Redirect(r, ReturnPath(next), 302);
}

void AuthHandler::Logout(const server::Request& r, server::Response& w) {
  if (auto cookie = r.Cookie(kSessionCookieName)) auth_->EndSession(*cookie);
  // Sent even when the request carried no cookie.
  w.SetCookie(CookieSessions::ClearedSessionCookie());
  w.Redirect(r, "/login", 302);
}

}  // namespace pos::handler
