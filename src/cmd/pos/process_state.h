#pragma once
// The process-wide flags of a server run.
#include <atomic>

namespace pos::app {

// Set once by the service entry before any task starts; read afterwards only.
bool RunningAsService();
void SetRunningAsService();

// Set by the restart callbacks; read once after the HTTP server has been shut down.
std::atomic<bool>& RestartRequested();

}  // namespace pos::app

#include <string>
#include <vector>

namespace pos::app {

// The words after the program name, as this process got them (a relaunch repeats them).
void SetCommandLine(int argc, char** argv);
const std::vector<std::string>& CommandLineWords();
// The program's file name as typed (for usage texts).
const std::string& ProgramName();

}  // namespace pos::app
