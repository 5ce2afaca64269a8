#pragma once
// Looking up a required service with the prefix that names what was missing.
#include <memory>
#include <string_view>

#include "base/error.h"
#include "core/module/registry.h"

namespace pos::appmodules {

template <class T>
Result<std::shared_ptr<T>> Need(const module::Registry& registry, std::string_view what) {
  auto v = registry.Resolve<T>();
  if (!v) return Fail(what, v.error());
  return v;
}

// An optional service: null when the registry lacks it.
template <class T>
std::shared_ptr<T> Maybe(const module::Registry& registry) {
  auto v = registry.Resolve<T>();
  return v ? *v : nullptr;
}

#define POS_TRY_ASSIGN(var, expr)                                  \
  auto var##_result = (expr);                                      \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

#define POS_TRY(expr)                                                 \
  do {                                                                \
    if (auto _st = (expr); !_st) return std::unexpected(_st.error()); \
  } while (0)

}  // namespace pos::appmodules
