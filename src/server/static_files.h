#pragma once
// A static-file handler over one folder: regular files only (no listings), and no request path
// can leave the folder, whether through "..", encoded forms or symbolic links.
#include <string>

#include "server/http.h"

namespace pos::server {

// Serves the file named by the request path after `prefix` ("/static/") below `dir`; anything
// else is 404. GET and HEAD only (405 otherwise).
Handler FileServer(std::string dir, std::string prefix);

}  // namespace pos::server
