#pragma once
// The executable's entry: the first word of the command line picks a side command, anything
// else runs the server (as a service when the service manager started the process).
namespace pos::app {

// When setup.json is not in the current folder but beside the executable, that folder becomes
// the working folder.
void EnsureExeWorkingDir();

// The exit status of the process.
int Main(int argc, char** argv);

}  // namespace pos::app
