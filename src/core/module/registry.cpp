/*
 * Keeps service entries by type and module names under one shared mutex: lookups take it shared,
 * changes exclusively. The header's templates erase a value to a void pointer and pass it to
 * Store; Find returns the entry for Resolve to cast back. A service must be stored before it is
 * looked up, because Find fails at once instead of waiting.
 */
#include "core/module/registry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace pos::module {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // The text is already copied into `name`, and free accepts the null left by a failed demangling.
  std::free(demangled);
  return name;
}

Status Registry::RegisterModule(Module* module) {
  if (!module) return Fail("module is nil");
  std::string name = module->Name();
  if (name.empty()) return Fail("module name is required");
  {
    std::unique_lock lock(mu_);
    // Reserving the name before Register runs makes a second module of that name fail even while
    // the first is still registering.
    if (!modules_.insert(name).second) return Fail("module already registered: " + name);
  }
  // Outside the lock: Register stores and looks up services itself.
  Status st = module->Register(*this);
  if (!st) {
    std::unique_lock lock(mu_);
    modules_.erase(name);
  }
  return st;
}

Status Registry::Store(const std::type_info* key, Entry entry) {
  if (!key) return Fail("service key is nil");
  std::unique_lock lock(mu_);
  if (services_.contains(std::type_index(*key))) {
    return Fail("service already provided: " + TypeName(*key));
  }
  services_.emplace(std::type_index(*key), std::move(entry));
  return Ok();
}

Result<Registry::Entry> Registry::Find(const std::type_info& key) const {
  std::shared_lock lock(mu_);
  auto it = services_.find(std::type_index(key));
  if (it == services_.end()) return Fail("service not found: " + TypeName(key));
  // Returns a copy, whose shared_ptr keeps the service alive after the lock is gone.
  return it->second;
}

std::vector<std::string> Registry::ModuleNames() const {
  std::vector<std::string> names;
  {
    std::shared_lock lock(mu_);
    names.assign(modules_.begin(), modules_.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pos::module
