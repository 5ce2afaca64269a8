#pragma once
// What the access control needs of the login service: the session a request carries. The login
// service implements SessionSource and is stored in the registry under this interface
// (module::ProvideAs<server::SessionSource>); the server refuses to start without it.
#include "base/error.h"
#include "domain/session.h"
#include "server/http.h"

namespace pos::server {

using Session = domain::Session;

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // The session of the request's signed cookie; any error means "no session".
  virtual Result<Session> SessionFromRequest(const Request& r) const = 0;
};

}  // namespace pos::server
