#pragma once
// A fresh private folder for one test, removed with everything in it when the helper goes away.
// Made in `parent` when given; otherwise under TMPDIR, or memory-backed (/dev/shm) when TMPDIR
// is not set and the machine has it, so that tests that commit often are not slowed by disk
// flushes. Throws when no folder can be made.
#include <string>
#include <string_view>

namespace pos::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "pos-test", std::string_view parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace pos::testing
