// The fake e-mail service as a program of its own, for tests written in another language:
// `pos_fake_email_service KEY` serves on a free loopback port, writes "http://127.0.0.1:PORT"
// and a line break to its output, and runs until it gets SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>

#include "fakes/fake_email_service.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s CLAVE\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before the server's thread starts, so only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  pos::fakes::FakeEmailService mail(argv[1]);
  if (!mail.Start()) {
    std::fprintf(stderr, "no port\n");
    return 1;
  }
  std::printf("%s\n", mail.BaseURL().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
