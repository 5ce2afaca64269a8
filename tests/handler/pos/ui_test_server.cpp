// Serves the selling screen over a seeded temporary till on 127.0.0.1, for the browser test.
// Prints "LISTENING <port>" once ready; stops when its standard input closes or on SIGTERM.
//
//   pos_ui_test_server --static DIR [--dir DIR] [--no-shift]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "handler/pos/till.h"
#include "server/server.h"
#include "server/static_files.h"

using namespace pos;

int main(int argc, char** argv) {
  std::string static_dir;
  std::string dir;
  bool open_shift = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--static" && i + 1 < argc) {
      static_dir = argv[++i];
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--no-shift") {
      open_shift = false;
    } else {
      std::cerr << "unknown argument " << a << "\n";
      return 2;
    }
  }
  if (static_dir.empty()) {
    std::cerr << "--static DIR is required\n";
    return 2;
  }
  bool own_dir = dir.empty();
  if (own_dir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pos-ui-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = tmpl;
  }

  // SIGTERM and SIGINT are taken by a thread of their own, so the shutdown runs normally.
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
  // One product sold by a factor, so the page's quantity prompt can be tried.
  if (auto st = t.surcharges->Upsert("BEB-003", "factor", money::Amount(180000)); !st) {
    std::cerr << st.error().Message() << "\n";
    return 1;
  }
  // Both on-screen keyboards are on the page.
  config::Config cfg = *t.cfg->Current();
  cfg.keyboard.numeric_enabled = true;
  cfg.keyboard.text_enabled = true;
  t.cfg->Publish(cfg);
  if (open_shift) {
    if (auto st = t.OpenShift(); !st) {
      std::cerr << st.error().Message() << "\n";
      return 1;
    }
  }
  if (auto st = t.router->Handle("/static/", server::FileServer(static_dir, "/static/")); !st) {
    std::cerr << st.error().Message() << "\n";
    return 1;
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
  if (own_dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::_Exit(0);
}
