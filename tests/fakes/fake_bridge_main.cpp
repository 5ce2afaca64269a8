// The fake card-terminal bridge as a program of its own, for tests written in another language:
// `pos_fake_bridge [--decline]` serves on a free loopback port a pinpad that is connected and
// polling and approves every sale (with --decline it declines every one, a second after the
// request, as a pinpad does once the card is read), writes
// "http://127.0.0.1:PORT" and a line break to its output, and runs until it gets SIGTERM or
// SIGINT. GET /seen?path=/sale tells how many sale requests it got.
#include <signal.h>

#include <cstdio>
#include <string_view>

#include "fakes/fake_bridge.h"

int main(int argc, char** argv) {
  const bool decline = argc == 2 && std::string_view(argv[1]) == "--decline";
  if (argc > 2 || (argc == 2 && !decline)) {
    std::fprintf(stderr, "uso: %s [--decline]\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before the server's thread starts, so only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  pos::fakes::FakeBridge bridge;
  bridge.SetAnswer("GET", "/health", {200, R"({"port_open":true,"polling":true})"});
  bridge.SetAnswer(
      "POST", "/sale",
      {200,
       decline ? R"({"Success":false,"ResponseCode":1,"ResponseMessage":"Transacción rechazada"})"
               : R"({"Success":true,"ResponseCode":0,"AuthorizationCode":"AUTH-FAKE"})",
       std::chrono::milliseconds(decline ? 1000 : 0)});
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
