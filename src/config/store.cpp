/*
 * Ties each change of the live record to its file: Shared applies it to a copy, the save callback
 * writes setup.json or sap.json, and only a successful write is published.
 */
#include "config/store.h"

namespace pos::config {

ConfigStore::ConfigStore(Config initial, std::string path)
    : path_(std::move(path)), shared_(std::move(initial)) {}

Status ConfigStore::Update(const std::function<Status(Config&)>& change) {
  return shared_.Update(change, [this](Config& c) { return Save(path_, &c); });
}

Status ConfigStore::UpdateSAP(const std::function<Status(SAPConfig&)>& change) {
  return shared_.Update([&](Config& c) { return change(c.sap); },
                        [this](Config& c) { return SaveSAP(SAPPath(), c.sap); });
}

}  // namespace pos::config
