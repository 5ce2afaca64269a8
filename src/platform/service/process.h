#pragma once
// Small process helpers: the running executable's path, commands run to completion with their
// output, and detached starts (a relaunch, a browser, a service-manager request).
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace pos::platform {

// Full path of the running executable, read once, at the first call: the process entry calls it
// before anything runs. A self-update later renames a new build over that path, and from then on
// the kernel's link names the old file as "... (deleted)"; a relaunch, a second installation or
// the removal of the previous build must still find the path the process was started from.
Result<std::string> ExecutablePath();

struct CommandResult {
  int exit_code = -1;  // the program's exit status; 128 + N when signal N ended it
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (looked up in PATH) with the arguments, no shell, and waits for it. Fails only
// when the program cannot be started.
Result<CommandResult> RunCommand(const std::vector<std::string>& argv);

struct CommandOptions {
  // Written to the child's standard input, which is then closed. A child that stops reading
  // early gets the rest dropped, never this process a SIGPIPE.
  std::string input;
  // Zero: no limit. On expiry the child's whole process group is killed.
  std::chrono::milliseconds timeout{0};
  // "NAME=value" entries that replace or add to this process's environment for the child.
  std::vector<std::string> env;
};

struct CommandOutput {
  int exit_code = -1;  // as in CommandResult; -1 after a timeout
  bool timed_out = false;
  std::string out;  // standard output, at most 1 MiB kept
  std::string err;  // standard error, at most 64 KiB kept
};

// Runs argv[0] (looked up in PATH) with the arguments, no shell, in a process group of its own,
// feeding `input` and keeping the two output streams apart. Fails only when the program cannot
// be started; a timeout is reported in the result.
Result<CommandOutput> RunCommand(const std::vector<std::string>& argv,
                                 const CommandOptions& options);

// Starts argv[0] (looked up in PATH) and does not wait. With `inherit_stdio` the child shares
// this process's standard streams, else they go to /dev/null. The child starts with no signal
// blocked, whatever this process blocks. The child is reaped by a background waiter.
Result<pid_t> StartDetached(const std::vector<std::string>& argv, bool inherit_stdio);

// The path of `name` as PATH finds it (or `name` itself when it holds a "/" and is executable);
// empty when none.
std::string FindProgram(const std::string& name);

}  // namespace pos::platform
