#pragma once
// Stand-in `lp` and `lpstat` programs: small shell scripts in a temporary folder put first on
// PATH for the test's lifetime. They record their arguments (one per NUL-terminated entry) and
// their standard input in files beside them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pos::printing::test_support {

class FakeTools {
 public:
  FakeTools() {
    char tmpl[] = "/tmp/pos-printing-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeTools() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // A program `name` that records its call and then runs `body` (shell).
  void Write(const std::string& name, const std::string& body) {
    auto path = dir_ / name;
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
        << (dir_ / (name + ".args")).string() << "'\n"
        << "cat > '" << (dir_ / (name + ".input")).string() << "'\n"
        << body << "\n";
    out.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  std::vector<std::string> Args(const std::string& name) const {
    std::string raw = Read(name + ".args");
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\0') {
        out.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }
  std::string Input(const std::string& name) const { return Read(name + ".input"); }
  bool Called(const std::string& name) const {
    return std::filesystem::exists(dir_ / (name + ".args"));
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::string Read(const std::string& file) const {
    std::ifstream in(dir_ / file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  std::string old_path_;
};

}  // namespace pos::printing::test_support
