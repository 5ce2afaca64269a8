#pragma once
// Which addresses the updater may fetch: https anywhere (certificates verified), plain http only
// to this machine's loopback, where nothing travels over a network.
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::update {

// Fails, naming the address, when `url` is neither https nor plain http to a loopback host.
pos::Status CheckURL(std::string_view url);

// The address a redirect's Location names, read relative to the address that answered.
std::string ResolveReference(std::string_view base, std::string_view location);

// Statuses that send the client elsewhere through Location.
bool IsRedirect(int status);

}  // namespace pos::update
