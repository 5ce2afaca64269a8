// The fake card-terminal bridge as a program of its own, for tests written in another language:
// `pos_fake_bridge` serves on a free loopback port a pinpad that is connected and polling and
// approves every sale, writes "http://127.0.0.1:PORT" and a line break to its output, and runs
// until it gets SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>

#include "fakes/fake_bridge.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before the server's thread starts, so only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  pos::fakes::FakeBridge bridge;
  bridge.SetAnswer("GET", "/health", {200, R"({"port_open":true,"polling":true})"});
  bridge.SetAnswer("POST", "/sale",
                   {200, R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH-FAKE"})"});
  bridge.SetAnswer("POST", "/set-normal-mode", {200, R"({"Success":true})"});
  if (!bridge.Start()) {
    std::fprintf(stderr, "no port\n");
    return 1;
  }
  std::printf("%s\n", bridge.BaseURL().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
