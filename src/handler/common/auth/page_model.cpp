/*
 * Copies chosen configuration and theme fields into template models, so a field added to either
 * struct reaches the pages only once it is named here.
 */
#include "handler/common/auth/page_model.h"

#include "base/json.h"

namespace pos::handler {

view::Model AuthPageConfigModel(const config::Config& cfg) {
  return {
      {"Branding", {{"AppTitle", cfg.branding.app_title}, {"SubTitle", cfg.branding.sub_title}}},
      {"Company", {{"Name", cfg.company.name}}}};
}

view::Model AuthPageTemaModel(const config::TemaConfig& tema) {
  return {{"LogoURL", tema.logo_url}, {"LogoAlt", tema.logo_alt}};
}

}  // namespace pos::handler
