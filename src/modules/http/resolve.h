#pragma once
// Looking up services from the HTTP modules, with the prefixes that name what was missing.
#include "modules/app/resolve.h"

namespace pos::httpmodules {
using appmodules::Maybe;
using appmodules::Need;
}  // namespace pos::httpmodules
