#pragma once
// Interrupt and termination signals are taken synchronously: the process blocks them before it
// starts any thread, and the one task that cares waits for them.
#include <chrono>
#include <optional>

namespace pos::platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts later,
// and ignores SIGPIPE (a client that leaves must not end the server).
void BlockTerminationSignals();
// Waits up to `timeout` for one of the blocked signals; its number, or nullopt.
std::optional<int> WaitTerminationSignal(std::chrono::milliseconds timeout);

}  // namespace pos::platform
