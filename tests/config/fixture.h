/*
 * Tests derive from the fixture and name files relative to their own folder; the helpers turn
 * those names into full paths and do the reading, writing and inspecting. Nothing on disk or in
 * the listed variables passes from one test to the next.
 */
#pragma once
// A scratch folder per test and a clean environment for the variables the configuration reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"

namespace pos::config::testing {

class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/pos-config-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* v : kVars) ::unsetenv(v);
  }
  void TearDown() override {
    // setenv lasts for the whole process, so values set by a test are cleared here as well.
    for (const char* v : kVars) ::unsetenv(v);
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    // ASSERT needs a function returning void, hence no result here.
    ASSERT_TRUE(files::WriteAtomic(Path(name), text, 0644));
  }
  std::string ReadFile(const std::string& name) const {
    auto t = files::Read(Path(name));
    return t ? *t : std::string("<missing>");
  }
  bool Exists(const std::string& name) const { return files::Exists(Path(name)); }
  unsigned Mode(const std::string& name) const {
    struct stat st {};
    if (::stat(Path(name).c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }
  // Names in the folder that start with `prefix`.
  std::vector<std::string> Listing(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n.starts_with(prefix)) out.push_back(n);
    }
    return out;
  }

  // A variable newly read by the configuration belongs here.
  static constexpr const char* kVars[] = {"AI_MODEL_ENDPOINT", "AI_MODEL_DEPLOYMENT",
                                          "AI_MODEL_API_KEY", "POS_ROOT_PASSWORD_HASH",
                                          "POS_SAP_HOST"};
  std::string dir_;
};

}  // namespace pos::config::testing
