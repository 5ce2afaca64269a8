#pragma once
// Login and logout: the login page signs in the super user or a cashier and gives the browser
// the signed "pos-session" cookie; logout takes it away. The checks of user and password and
// the session itself belong to the login service.
//
// Construction: AuthHandler(config store, theme, login service), then RegisterRoutes on the
// router ("/login", "/logout" on bare paths: the handler checks the method itself).
#include <memory>
#include <string>
#include <string_view>

#include "config/store.h"
#include "config/tema.h"
#include "domain/roles.h"
#include "handler/common/session/cookie_sessions.h"
#include "server/http.h"
#include "server/router.h"
#include "server/session.h"
#include "service/auth/auth_service.h"

namespace pos::handler {

inline constexpr char kLoginFailed[] = "Usuario o clave incorrectos";

// Where a login returns to: `next` when it is a path of this server (not the login itself),
// else "/pos".
std::string ReturnPath(std::string_view next);

// The role of the request's session, or "cajero" without a valid session (or without a
// session source).
domain::Role RoleFromRequest(const server::Request& r, const server::SessionSource* sessions);

class AuthHandler {
 public:
  AuthHandler(std::shared_ptr<config::ConfigStore> cfg, config::TemaConfig tema,
              std::shared_ptr<const service::AuthService> auth);

  Status RegisterRoutes(server::Router& mux);

  // GET: the page, or 302 to /pos (or the page named by "next") when already signed in. POST:
  // sign in and go there. Else 405.
  void LoginPage(const server::Request& r, server::Response& w);
  // Any method: the session ended, the cookie removed, 302 to /login.
  void Logout(const server::Request& r, server::Response& w);

 private:
  // The login page; a non-empty error answers 401. Nothing the user typed is shown back.
  void RenderLogin(server::Response& w, std::string_view error, std::string_view next = "");

  std::shared_ptr<config::ConfigStore> cfg_;
  config::TemaConfig tema_;
  std::shared_ptr<const service::AuthService> auth_;
  CookieSessions sessions_;
};

}  // namespace pos::handler
