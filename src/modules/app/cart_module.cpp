#include "modules/app/app_modules.h"
#include "service/cart/cart_service.h"

namespace pos::appmodules {

Status CartModule::Register(module::Registry& registry) {
  return registry.Provide(std::make_shared<service::CartService>());
}

}  // namespace pos::appmodules
