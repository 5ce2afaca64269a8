#pragma once
// The process logger: one line per message with the date and time in front
// ("2006/01/02 15:04:05 message"), on standard error or, in service mode, appended to a file.
#include <fmt/core.h>

#include <memory>
#include <string>
#include <string_view>

namespace pos::log {

void Print(std::string_view message);
template <class... A>
void Printf(fmt::format_string<A...> f, A&&... args) {
  Print(fmt::format(f, std::forward<A>(args)...));
}
// Logs and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view message);
template <class... A>
[[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... args) {
  Fatal(fmt::format(f, std::forward<A>(args)...));
}

// Appends to `path` from now on (service mode). False when the file cannot be opened.
bool UseFile(const std::string& path);
void UseStderr();

// Collects what is logged while it lives, for tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Text() const;
  bool Contains(std::string_view part) const { return Text().find(part) != std::string::npos; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pos::log
