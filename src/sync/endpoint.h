#pragma once
// Where a till pushes its events: the central server's "/sync", worked out from the configured
// endpoint at every request so that a changed setting applies from the next one.
#include <string>
#include <string_view>

namespace pos::sync {

// Trailing "/" removed; empty when nothing is left. An endpoint that names a path after its
// "scheme://host" is used as it is; any other gets "/sync" appended.
std::string SyncEndpoint(std::string_view endpoint);

// True for an endpoint that would carry the shared key in the clear to another machine: not
// "https" and not a loopback host (localhost, 127.0.0.0/8, [::1]).
bool IsCleartextRemote(std::string_view endpoint);

}  // namespace pos::sync
