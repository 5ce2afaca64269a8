/*
 * Keeps process-wide state in file-local variables: two run flags, plus the command line that a
 * relaunch repeats. SetCommandLine fills the words and the program name, so it has to run before
 * their readers.
 */
#include "cmd/pos/process_state.h"

namespace pos::app {

namespace {
bool running_as_service = false;
std::atomic<bool> restart_requested{false};
}  // namespace

bool RunningAsService() {
  return running_as_service;
}
void SetRunningAsService() {
  running_as_service = true;
}
std::atomic<bool>& RestartRequested() {
  return restart_requested;
}

}  // namespace pos::app

#include <string>
#include <vector>

namespace pos::app {

namespace {
std::vector<std::string> words;
std::string program = "pos";
}  // namespace

void SetCommandLine(int argc, char** argv) {
  words.clear();
  if (argc > 0 && argv[0]) {
    std::string p = argv[0];
    size_t slash = p.find_last_of('/');
    // "/opt/till/pos" gives "pos"; a name without a slash is kept whole.
    program = slash == std::string::npos ? p : p.substr(slash + 1);
  }
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
}
const std::vector<std::string>& CommandLineWords() {
  return words;
}
const std::string& ProgramName() {
  return program;
}

}  // namespace pos::app
