#pragma once
// A signed-in person's session: who, with which role, until when. The login service issues it,
// the access control and the screens read it.
#include <string>

#include "base/time.h"
#include "domain/roles.h"

namespace pos::domain {

struct Session {
  std::string user;
  Role role;
  Time expires_at;
};

}  // namespace pos::domain
