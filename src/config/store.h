#pragma once
// The live configuration record, published whole (see shared.h).
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "config/shared.h"

namespace pos::config {

class ConfigStore {
 public:
  // `path` is the setup.json the record was loaded from; sap.json lives beside it.
  ConfigStore(Config initial, std::string path);

  std::shared_ptr<const Config> Current() const { return shared_.Get(); }
  // Copy, change, Save to setup.json, publish.
  Status Update(const std::function<Status(Config&)>& change);
  // Copy, change the ERP section, SaveSAP to sap.json, publish.
  Status UpdateSAP(const std::function<Status(SAPConfig&)>& change);
  // Publishes a record without writing any file.
  void Publish(Config cfg) { shared_.Publish(std::move(cfg)); }

  const std::string& Path() const { return path_; }
  std::string SAPPath() const { return SAPConfigPathFor(path_); }

 private:
  std::string path_;
  Shared<Config> shared_;
};

}  // namespace pos::config
