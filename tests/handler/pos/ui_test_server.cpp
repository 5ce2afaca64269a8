// Serves the selling screen over a seeded temporary till on 127.0.0.1, for the browser test.
// Prints "LISTENING <port>" once ready; stops when its standard input closes or on SIGTERM.
//
//   pos_ui_test_server --static DIR [--dir DIR] [--no-shift]
#include <string_view>

#include "handler/pos/ui_server.h"

using namespace pos;
using handler::testing::Die;

int main(int argc, char** argv) {
  bool open_shift = true;
  auto server = handler::testing::UiServer::Start(
      argc, argv, {.temp_prefix = "pos-ui", .accepts_dir = true, .flag = [&](std::string_view a) {
                     if (a != "--no-shift") return false;
                     open_shift = false;
                     return true;
                   }});
  if (!server) return server.error();

  auto till = server->CreateTill();
  if (!till) return Die(till.error().Message());
  auto& t = **till;
  // One product sold by a factor, so the page's quantity prompt can be tried.
  if (auto st = t.surcharges->Upsert("BEB-003", "factor", money::Amount(180000)); !st) {
    return Die(st.error().Message());
  }
  // Both on-screen keyboards are on the page.
  config::Config cfg = *t.cfg->Current();
  cfg.keyboard.numeric_enabled = true;
  cfg.keyboard.text_enabled = true;
  t.cfg->Publish(cfg);
  if (open_shift) {
    if (auto st = t.OpenShift(); !st) return Die(st.error().Message());
  }
  return server->Serve(std::move(*till));
}
