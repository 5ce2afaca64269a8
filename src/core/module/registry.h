#pragma once
// The typed service container through which the program is wired. Modules store what they offer
// under a type and look up what they need by type; they never refer to each other directly, so
// the only coupling is the key type and the order of registration.
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/error.h"

namespace pos::server {
class Router;
}

namespace pos::module {

class Registry;

class Module {
 public:
  virtual ~Module() = default;
  // Not empty; unique among the registered modules.
  virtual std::string Name() const = 0;
  // Looks up what the module needs and stores what it offers.
  virtual Status Register(Registry& registry) = 0;
};

class HTTPModule : public Module {
 public:
  // Adds the module's routes; runs right after the module's own Register.
  virtual Status RegisterRoutes(server::Router& mux, Registry& registry) = 0;
};

// The printable name of a type ("pos::domain::Config"); only error texts show it.
std::string TypeName(const std::type_info& type);

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Reserves the module's name, then runs its Register outside the lock. A failing Register
  // frees the name again (services it stored stay) and its error is returned unchanged.
  Status RegisterModule(Module* module);

  // Stores `value` under its dynamic type: only a Resolve of exactly that type finds it.
  template <class T>
  Status Provide(std::shared_ptr<T> value) {
    if (!value) return Fail("service type is nil");
    if constexpr (std::is_polymorphic_v<T>) {
      // dynamic_cast<void*> yields the complete object, which is what a Resolve of the dynamic
      // type must get back.
      void* complete = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(value.get()));
      const std::type_info& dynamic = typeid(*value);
      return Store(&dynamic, Entry{std::shared_ptr<void>(value, complete), dynamic});
    } else {
      return Store(&typeid(T), Entry{std::shared_ptr<void>(value, ToVoid(value.get())), typeid(T)});
    }
  }

  // Stores `value` under the static type I (normally an interface), so that users ask for the
  // interface without knowing the implementation.
  template <class I>
  Status ProvideAs(std::shared_ptr<I> value) {
    if (!value) return Fail("service type is nil");
    const std::type_info& dynamic = typeid(*value);
    return Store(&typeid(I),
                 Entry{std::shared_ptr<void>(value, ToVoid(value.get())), typeid(I), &dynamic});
  }

  // The value stored under exactly T ("service not found: %s" otherwise).
  template <class T>
  Result<std::shared_ptr<T>> Resolve() const {
    auto entry = Find(typeid(T));
    if (!entry) return std::unexpected(entry.error());
    if (entry->as != std::type_index(typeid(T))) {
      return Fail("service " + TypeName(typeid(T)) + " has incompatible type " +
                  TypeName(*entry->dynamic));
    }
    return std::shared_ptr<T>(entry->value, static_cast<T*>(entry->value.get()));
  }

  // Names of the registered modules, ascending by byte order.
  std::vector<std::string> ModuleNames() const;

 private:
  struct Entry {
    std::shared_ptr<void> value;  // points at an object of type `as`
    std::type_index as;
    const std::type_info* dynamic = nullptr;  // the stored object's own type, for error texts

    Entry(std::shared_ptr<void> v, const std::type_info& type, const std::type_info* dyn = nullptr)
        : value(std::move(v)), as(type), dynamic(dyn ? dyn : &type) {}
  };

  template <class T>
  static void* ToVoid(T* p) {
    return const_cast<void*>(static_cast<const volatile void*>(p));
  }

  Status Store(const std::type_info* key, Entry entry);
  Result<Entry> Find(const std::type_info& key) const;

  mutable std::shared_mutex mu_;
  std::map<std::type_index, Entry> services_;
  std::set<std::string> modules_;
};

// The free forms of the container's generic operations; a null registry is an error.
template <class I>
Status ProvideAs(Registry* registry, std::shared_ptr<I> value) {
  if (!registry) return Fail("registry is nil");
  return registry->ProvideAs<I>(std::move(value));
}

template <class T>
Result<std::shared_ptr<T>> Resolve(const Registry* registry) {
  if (!registry) return Fail("registry is nil");
  return registry->Resolve<T>();
}

}  // namespace pos::module
