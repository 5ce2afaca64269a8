#pragma once
// A working folder for module tests: setup.json, caf.json and both databases (migrated and
// seeded) in a temporary folder that becomes the current folder while the fixture lives.
#include <memory>
#include <string>

#include "config/config.h"
#include "core/module/registry.h"
#include "modules/app/app_modules.h"

namespace pos::testing {

struct WorkFolderOptions {
  bool write_caf = true;
  std::string caf_text;     // written as caf.json when not empty (else a valid range)
  std::string extra_setup;  // JSON members added to setup.json's top level (", ..." form)
};

class WorkFolder {
 public:
  explicit WorkFolder(WorkFolderOptions options = {});
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::string& Path() const { return dir_; }
  // The shared objects of a start-up in this folder (databases open, migrated and seeded).
  const appmodules::SharedObjects& Shared() const { return shared_; }
  // A registry holding the shared objects.
  std::shared_ptr<module::Registry> NewRegistry() const;

 private:
  std::string dir_;
  std::string previous_dir_;
  appmodules::SharedObjects shared_;
};

}  // namespace pos::testing
