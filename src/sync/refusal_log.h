#pragma once
// Writes a refusal to the log the first time its key is seen, so a till that resends the same
// bad sale hourly, or a peer that repeats it in a loop, writes one line per sale instead of a
// flood. Forgets everything once it holds kMaxKeys, which bounds its memory.
//
// Thread-safe.
#include <mutex>
#include <string>
#include <unordered_set>

namespace pos::sync {

class RefusalLog {
 public:
  static constexpr size_t kMaxKeys = 10000;
  // Logs `line` when `key` is new.
  void Once(const std::string& key, const std::string& line);

 private:
  std::mutex mu_;  // guards seen_
  std::unordered_set<std::string> seen_;
};

}  // namespace pos::sync
