#pragma once
// The update manager: the state of the last check, installations one at a time, and the
// background loop that checks the manifest and installs what it announces.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/cancel.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/httpclient/httpclient.h"
#include "platform/update/install.h"
#include "platform/update/manifest.h"

namespace pos::update {

// What the manager reads from the live configuration at every tick and every check.
struct Settings {
  bool enabled = false;
  std::string manifest_url;
  Duration interval{};  // zero or negative: every 6 hours
};

// The picture the administration page shows.
struct Status {
  std::string current_version;
  Time last_check{};  // zero before the first check
  std::string latest_version;
  std::string published_at;
  bool available = false;
  std::string last_error;  // empty after a success
  bool applied = false;    // an installation completed in this process
};

// A status and the error of the operation that produced it, if any.
struct Outcome {
  Status status;
  std::optional<Error> error;
};

struct ManagerOptions {
  std::string current_version;  // trimmed by the manager
  std::function<Settings()> settings;
  // True while an installation must wait (a shift is open). Missing: never busy.
  std::function<bool()> busy;
  // Asks the process to restart after an installation. May be missing.
  std::function<void()> restart;

  // Defaults suit the server; tests and the command may replace them.
  std::function<Time()> now;                         // Time::Now
  std::shared_ptr<const httpclient::Client> client;  // a client that verifies certificates
  ApplyOptions apply;                                // the running executable
  Duration tick = Duration::Minutes(1);
  Duration first_check = Duration::Minutes(2);
  Duration busy_retry = Duration::Minutes(30);
  Duration default_interval = Duration::Hours(6);
};

class Manager {
 public:
  explicit Manager(ManagerOptions options);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  Status GetStatus() const;
  // Reads the manifest now, whether or not background updates are enabled.
  Outcome CheckNow(const CancelToken& cancel = CancelToken::Never());
  // Checks and, when a build is available, installs it on the caller's thread and asks for the
  // restart. Refused in a development build.
  Outcome ApplyNow(const CancelToken& cancel = CancelToken::Never());
  // The background loop for one server run; returns when `run` is cancelled, after its own
  // installation, or at once in a development build.
  void Run(const CancelToken& run);

  const std::string& CurrentVersion() const { return current_; }
  Time Now() const;
  const ManagerOptions& Options() const { return options_; }

 private:
  friend class Loop;
  // Installs the last manifest read; single-flight, and final once it succeeds.
  pos::Status Install(const CancelToken& cancel);
  Status StatusLocked() const;

  ManagerOptions options_;
  std::string current_;

  mutable std::mutex mu_;
  Time last_check_{};
  std::string last_err_;
  std::optional<Manifest> latest_;
  bool applying_ = false;
  bool applied_ = false;
};

// The background loop's schedule, stepped once per tick by Manager::Run (and by tests with a
// clock of their own).
class Loop {
 public:
  enum class Step {
    kIdle,           // disabled, or no manifest address
    kNotDue,         // the next check has not come yet
    kCheckFailed,    // logged; retried after the interval
    kUpToDate,       // nothing to install
    kPostponed,      // a shift is open: checked again after busy_retry
    kInstallFailed,  // logged; retried after the interval
    kInstalled,      // the loop ends
  };

  // The first check is due `first_check` after this moment.
  explicit Loop(Manager& manager);
  Step Tick(const CancelToken& cancel);
  Time NextDue() const { return next_due_; }

 private:
  Manager& manager_;
  Time next_due_;
};

// Owns the thread that runs Manager::Run for one server run. Stop (also done by the destructor)
// cancels the run, which every task of the run shares, and waits for the loop to end; any
// transfer in progress stops within about a second.
class LoopThread {
 public:
  LoopThread(Manager& manager, CancelToken& run);
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;
  ~LoopThread() { Stop(); }
  void Stop();

 private:
  CancelToken& run_;
  std::thread thread_;
};

}  // namespace pos::update
