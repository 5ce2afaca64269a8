/*
 * Picks a base folder, lets mkdtemp create a uniquely named one inside it, and deletes that tree
 * on destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace pos::testing {

TempDir::TempDir(std::string_view prefix, std::string_view parent) {
  const char* env = getenv("TMPDIR");
  std::string base = env && *env ? env : "/tmp";
  if (!(env && *env) && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  if (!parent.empty()) base = std::string(parent);
  std::string tmpl = base + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X characters in tmpl itself.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pos::testing
