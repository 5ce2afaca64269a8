#pragma once
// The `update` command of the command line: installs the published build with no server
// running. It neither checks for open shifts nor restarts anything; the operator restarts.
#include <memory>
#include <ostream>
#include <string>

#include "base/error.h"
#include "platform/httpclient/httpclient.h"
#include "platform/update/install.h"

namespace pos::update {

struct CommandOptions {
  std::string setup_path = "setup.json";
  std::string version;                               // the build's, as the build record gives it
  ApplyOptions apply;                                // the running executable by default
  std::shared_ptr<const httpclient::Client> client;  // a verifying client when null
};

// Prints progress on `out`. An error carries the whole fatal log line ("[update] ..."), with
// which the caller ends the process (exit status 1).
pos::Status RunCommand(const CommandOptions& options, std::ostream& out);

}  // namespace pos::update
