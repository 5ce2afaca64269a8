#pragma once
// Which addresses the updater may fetch: https anywhere (certificates verified), plain http only
// to this machine's loopback, where nothing travels over a network.
#include <string_view>

#include "base/error.h"

namespace pos::update {

// Fails, naming the address, when `url` is neither https nor plain http to a loopback host.
pos::Status CheckURL(std::string_view url);

}  // namespace pos::update
