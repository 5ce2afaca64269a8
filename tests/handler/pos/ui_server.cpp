/*
 * Turns command-line arguments into a prepared test server, then runs a till's router until told
 * to stop. Start has to run before any thread exists, because the signal mask it sets is inherited
 * by threads created later. Serve then lets two helper threads wait, one on standard input and one
 * on the signals, and either can end the blocking serve call; the main thread does the clean-up
 * and ends the process.
 */
#include "handler/pos/ui_server.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "server/server.h"
#include "server/static_files.h"

namespace pos::handler::testing {

int Die(std::string_view what) {
  std::cerr << what << "\n";
  return 1;
}

std::expected<UiServer, int> UiServer::Start(int argc, char** argv,
                                             const UiServerOptions& options) {
  UiServer s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A trailing --static with no value fails the second test, falls through to the flag callback
    // and, if refused there, ends as an unknown argument with code 2.
    if (a == "--static" && i + 1 < argc) {
      s.static_dir_ = argv[++i];
    } else if (options.accepts_dir && a == "--dir" && i + 1 < argc) {
      s.dir_ = argv[++i];
    } else if (!options.flag || !options.flag(a)) {
      std::cerr << "unknown argument " << a << "\n";
      return std::unexpected(2);
    }
  }
  if (s.static_dir_.empty()) {
    std::cerr << "--static DIR is required\n";
    return std::unexpected(2);
  }
  // Decided before dir_ is filled in below: just a folder made here may be deleted at the end.
  s.own_dir_ = s.dir_.empty();
  if (s.own_dir_) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (options.temp_prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return std::unexpected(1);
    }
    s.dir_ = tmpl;
  }

  sigemptyset(&s.stop_signals_);
  sigaddset(&s.stop_signals_, SIGTERM);
  sigaddset(&s.stop_signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &s.stop_signals_, nullptr);
  return s;
}

Result<std::unique_ptr<Till>> UiServer::CreateTill() const {
  return Till::Create(dir_, TillOptions{.demo_catalog = true, .folio_range = true});
}

int UiServer::Serve(std::unique_ptr<Till> till) {
  auto router = till->router;
  if (auto st = router->Handle("/static/", server::FileServer(static_dir_, "/static/")); !st) {
    return Die(st.error().Message());
  }
  server::Server srv([router](server::Request& r, server::Response& w) { router->Serve(r, w); });
  auto port = srv.Listen("127.0.0.1", 0);
  if (!port) return Die(port.error().Message());
  std::once_flag stopped;
  auto stop = [&] { std::call_once(stopped, [&] { (void)srv.Shutdown(); }); };
  std::thread on_stdin([&] {
    char buf[256];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    stop();
  });
  on_stdin.detach();
  std::thread on_signal([&] {
    int sig = 0;
    sigwait(&stop_signals_, &sig);
    stop();
  });
  on_signal.detach();

  std::cout << "LISTENING " << *port << std::endl;
  (void)srv.Serve();
  // If a helper thread is still inside Shutdown, call_once makes this call wait for it, so the
  // till is not dropped midway.
  stop();
  till.reset();
  if (own_dir_) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The detached threads still wait on standard input and the signals: end without unwinding.
  std::_Exit(0);
}

}  // namespace pos::handler::testing
