/*
 * Puts the objects made before any module into the registry, and adds two of its own: the shift
 * gate and, when the caller brings none, a republisher. Modules later find them by type through
 * Need or Maybe. The first failure ends the run and is returned; what was provided before it stays
 * in the registry.
 */
#include "modules/app/app_modules.h"

#include <string>
#include <utility>

#include "core/checkout/shift_gate.h"
#include "repository/sqlite/shift_repository.h"

namespace pos::appmodules {

namespace {
// The registry files the value under T, so T must be the type that modules resolve.
template <class T>
Status ProvideWrapped(module::Registry& registry, std::shared_ptr<T> value, const char* what) {
  if (auto st = registry.Provide(std::move(value)); !st) return Fail(what, st.error());
  return Ok();
}
}  // namespace

db::SeedSettings SeedSettingsFrom(const config::Config& cfg) {
  db::SeedSettings s;
  s.company_id = cfg.company.id;
  s.company_name = cfg.company.name;
  s.company_tax_id = cfg.company.tax_id;
  s.branch_id = cfg.branch.id;
  s.branch_name = cfg.branch.name;
  s.branch_address = cfg.branch.address;
  s.terminal_id = cfg.terminal.id;
  s.terminal_name = cfg.terminal.name;
  s.test_cashier_pin = cfg.auth.test_cashier_pin;
  return s;
}

Status ProvideSharedObjects(module::Registry& registry, const SharedObjects& shared) {
  if (auto st = ProvideWrapped(registry, shared.config, "providing config"); !st) return st;
  if (auto st = ProvideWrapped(registry, shared.theme, "providing theme"); !st) return st;
  // A null updater or system control is left out, so a Maybe lookup for it yields null and the
  // start goes on.
  if (shared.updater) {
    if (auto st = ProvideWrapped(registry, shared.updater, "providing updater"); !st) return st;
  }
  if (shared.system) {
    if (auto st = ProvideWrapped(registry, shared.system, "providing system control"); !st) {
      return st;
    }
  }
  if (auto st = ProvideWrapped(registry, shared.tx, "providing tx database"); !st) return st;
  // The checkouts (sales module) and the close (shift module) share one gate, whatever order
  // the modules register in; it asks whether a shift is open as the sale's own store does.
  auto shifts = std::make_shared<sqlite::ShiftRepository>(*shared.tx);
  // The lambda shares ownership of the repository, which therefore lives as long as the gate that
  // queries it. The transaction database must not be null here, as it was dereferenced to build
  // that repository.
  auto gate = std::make_shared<checkout::ShiftGate>(
      [shifts](const std::string& id) { return shifts->IsOpen(id); });
  if (auto st = ProvideWrapped(registry, std::move(gate), "providing shift gate"); !st) return st;
  if (auto st = ProvideWrapped(registry, shared.mt, "providing mt database"); !st) return st;
  if (auto st = ProvideWrapped(registry, shared.assistants, "providing assistants"); !st) {
    return st;
  }
  // A caller that passes its own republisher keeps a handle to the same object the modules
  // register with.
  auto republisher = shared.republisher ? shared.republisher : std::make_shared<Republisher>();
  // A restore may bring another asistente.json: the selling screen and the builder take it.
  if (std::shared_ptr<config::AssistantsStore> assistants = shared.assistants) {
    // The path is asked for and the file loaded when the callback runs, not now. The captured
    // pointer keeps the store alive for as long as the callback exists.
    republisher->Register("asistentes", [assistants] {
      assistants->Publish(config::LoadAssistants(assistants->Path()));
      return Ok();
    });
  }
  // Handing over the pointer comes last, since the move leaves the local one empty.
  return ProvideWrapped(registry, std::move(republisher), "providing republisher");
}

}  // namespace pos::appmodules
