#pragma once
// The screens of the till that extend the selling screen (shifts, checkout, ...), registered
// by the "pos-ui" module after the selling screen itself. Each screen is one file that builds
// its handler from the registry (and provides it) and binds its routes; a new screen is one
// more file and one more line in POS_TILL_SCREENS.
#include <vector>

#include "core/module/registry.h"
#include "server/router.h"

namespace pos::httpmodules {

struct TillScreen {
  const char* name;
  Status (*build)(module::Registry& registry);
  Status (*routes)(server::Router& mux, module::Registry& registry);
};

// The screens in registration order. Screen NAME is the file till_NAME_screen.cpp defining
// BuildNAMEScreen and NAMEScreenRoutes.
#define POS_TILL_SCREENS(X) \
  X(Checkout)               \
  X(Payment)                \
  X(Backup)                 \
  X(Receipt)                \
  X(Assistant)              \
  X(Shift)                  \
  X(History)                \
  X(Promos)                 \
  X(Catalog)                \
  X(Disk)

#define POS_DECLARE_TILL_SCREEN(Name)                     \
  Status Build##Name##Screen(module::Registry& registry); \
  Status Name##ScreenRoutes(server::Router& mux, module::Registry& registry);
POS_TILL_SCREENS(POS_DECLARE_TILL_SCREEN)
#undef POS_DECLARE_TILL_SCREEN

std::vector<TillScreen> TillScreens();

}  // namespace pos::httpmodules
