#pragma once
// What a bulk change of the stored data (a wipe, a restore, a catalogue import or pull) leaves
// behind in memory: every holder of a copy of stored data registers once, at composition, how
// to read it again; the bulk operation calls Republish once when it has finished, so a new
// holder is covered by every bulk operation without touching any of them. Thread-safe.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace pos {

class Republisher {
 public:
  using Refresh = std::function<Status()>;

  // `name` only appears in the log line of a failed refresh.
  void Register(std::string name, Refresh refresh);
  // Runs every refresh in registration order; a failure is logged and the others still run.
  void Republish() const;

 private:
  struct Entry {
    std::string name;
    Refresh refresh;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // guarded by mu_
};

}  // namespace pos
