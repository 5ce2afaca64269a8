#pragma once
// What the start says when it cannot go on, in the owner's words: what failed and what to do.
// An error made for the owner (a side file to mend, a port taken) is shown as it stands; any
// other says which part of the till could not be prepared and what to try, and its cause (a
// library's or the wiring's words) goes to the log on a line of its own.
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::app {

// The text after "Error: " of the start's last line; logs the cause first when it is not
// already the owner's text.
std::string StartRefusal(const Error& e);

// The part of the till a module prepares ("las ventas" for app-sales), or empty for a name
// this build does not know.
std::string ModuleLabel(std::string_view module_name);

}  // namespace pos::app
