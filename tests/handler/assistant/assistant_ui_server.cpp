// Serves the selling page with the preparation assistant and the promotions and discount
// screens over the demo catalogue on 127.0.0.1, for the browser test. Prints "LISTENING <port>"
// once ready; stops when its standard input closes or on SIGTERM.
//
//   assistant_ui_server --static DIR
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "handler/assistant/assistant_handler.h"
#include "handler/pos/till.h"
#include "handler/promos/promos_handler.h"
#include "server/server.h"
#include "server/static_files.h"

using namespace pos;

int main(int argc, char** argv) {
  std::string static_dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--static" && i + 1 < argc) {
      static_dir = argv[++i];
    } else {
      std::cerr << "unknown argument " << a << "\n";
      return 2;
    }
  }
  if (static_dir.empty()) {
    std::cerr << "--static DIR is required\n";
    return 2;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "pos-assistant-ui-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto till = handler::testing::Till::Create(
      dir, handler::testing::TillOptions{.demo_catalog = true, .folio_range = true});
  if (!till) {
    std::cerr << till.error().Message() << "\n";
    return 1;
  }
  auto& t = **till;
  if (auto st = t.OpenShift(); !st) {
    std::cerr << st.error().Message() << "\n";
    return 1;
  }
  // The till owns the selling screen's handler; the screens below only borrow it.
  std::shared_ptr<handler::POSHandler> pos(t.handler.get(), [](handler::POSHandler*) {});
  handler::AssistantHandler assistant(pos);
  handler::PromosHandler promos(pos);
  for (Status st : {assistant.RegisterRoutes(*t.router), promos.RegisterRoutes(*t.router),
                    t.router->Handle("/static/", server::FileServer(static_dir, "/static/"))}) {
    if (!st) {
      std::cerr << st.error().Message() << "\n";
      return 1;
    }
  }

  auto router = t.router;
  server::Server srv([router](server::Request& r, server::Response& w) { router->Serve(r, w); });
  auto port = srv.Listen("127.0.0.1", 0);
  if (!port) {
    std::cerr << port.error().Message() << "\n";
    return 1;
  }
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
    sigwait(&stop_signals, &sig);
    stop();
  });
  on_signal.detach();

  std::cout << "LISTENING " << *port << std::endl;
  (void)srv.Serve();
  stop();
  till->reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::_Exit(0);
}
