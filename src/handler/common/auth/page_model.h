#pragma once
// What the login and help pages show of the configuration and the theme: names and logos only,
// never a credential.
#include "config/config.h"
#include "config/tema.h"
#include "handler/common/view/view.h"

namespace pos::handler {

view::Model AuthPageConfigModel(const config::Config& cfg);
view::Model AuthPageTemaModel(const config::TemaConfig& tema);

}  // namespace pos::handler
