#pragma once
// What the start-up log says about the tax-document settings.
#include <optional>
#include <string>

#include "config/config.h"

namespace pos::dte {

// A warning when a token would travel in the clear: plain http to a host other than this
// machine's loopback. Nothing otherwise (no token, https, or loopback).
std::optional<std::string> InsecureTokenWarning(const config::DTEConfig& cfg);

}  // namespace pos::dte
