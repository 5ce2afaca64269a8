#include "modules/app/app_modules.h"

namespace pos::appmodules {

namespace {
template <class T>
Status ProvideWrapped(module::Registry& registry, std::shared_ptr<T> value, const char* what) {
  if (auto st = registry.Provide(std::move(value)); !st) return Fail(what, st.error());
  return Ok();
}
}  // namespace

Status ProvideSharedObjects(module::Registry& registry, const SharedObjects& shared) {
  if (auto st = ProvideWrapped(registry, shared.config, "providing config"); !st) return st;
  if (auto st = ProvideWrapped(registry, shared.theme, "providing theme"); !st) return st;
  if (shared.updater) {
    if (auto st = ProvideWrapped(registry, shared.updater, "providing updater"); !st) return st;
  }
  if (shared.system) {
    if (auto st = ProvideWrapped(registry, shared.system, "providing system control"); !st) {
      return st;
    }
  }
  if (auto st = ProvideWrapped(registry, shared.tx, "providing tx database"); !st) return st;
  if (auto st = ProvideWrapped(registry, shared.mt, "providing mt database"); !st) return st;
  return ProvideWrapped(registry, shared.assistants, "providing assistants");
}

}  // namespace pos::appmodules
