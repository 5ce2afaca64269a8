#pragma once
// The frame every browser test's server shares: the command line, a temporary folder for the
// till, the stop signals, and serving the till's router on a free port of 127.0.0.1 until the
// test lets go. Each server keeps only the screens and seeding of its own.
//
// The contract with the browser harness: `--static DIR` (required) serves DIR under /static/;
// "LISTENING <port>" is printed once connections are accepted; the server stops when its
// standard input closes or on SIGTERM / SIGINT.
#include <signal.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "handler/pos/till.h"

namespace pos::handler::testing {

struct UiServerOptions {
  std::string temp_prefix;   // the temporary folder's name, before "-XXXXXX"
  bool accepts_dir = false;  // `--dir DIR`: the till lives there and the folder is kept
  // Offered every other argument; true when it took it.
  std::function<bool(std::string_view)> flag = {};
};

// Says why on standard error and gives the failure exit code.
int Die(std::string_view what);

class UiServer {
 public:
  // Reads the command line, makes the folder and blocks the stop signals (before any thread
  // starts, so a thread of its own takes them and the shutdown runs normally). On failure,
  // the exit code to end with.
  static std::expected<UiServer, int> Start(int argc, char** argv, const UiServerOptions& options);

  const std::string& dir() const { return dir_; }

  // The till the browser tests sell on: the demo catalogue and folios 1001 to 2000.
  Result<std::unique_ptr<Till>> CreateTill() const;

  // Mounts the static files, listens, prints the port and serves until stopped; then drops the
  // till, removes a folder of its own and ends the process. Returns only on failure.
  int Serve(std::unique_ptr<Till> till);

 private:
  std::string static_dir_;
  std::string dir_;
  bool own_dir_ = false;
  sigset_t stop_signals_{};
};

}  // namespace pos::handler::testing
