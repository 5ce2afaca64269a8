// Serves the selling page with the preparation assistant and the promotions and discount
// screens over the demo catalogue on 127.0.0.1, for the browser test. Prints "LISTENING <port>"
// once ready; stops when its standard input closes or on SIGTERM.
//
//   assistant_ui_server --static DIR
#include <memory>

#include "handler/assistant/assistant_handler.h"
#include "handler/pos/ui_server.h"
#include "handler/promos/promos_handler.h"

using namespace pos;
using handler::testing::Die;

int main(int argc, char** argv) {
  auto server = handler::testing::UiServer::Start(argc, argv, {.temp_prefix = "pos-assistant-ui"});
  if (!server) return server.error();

  auto till = server->CreateTill();
  if (!till) return Die(till.error().Message());
  auto& t = **till;
  if (auto st = t.OpenShift(); !st) return Die(st.error().Message());
  // The till owns the selling screen's handler; the screens below only borrow it.
  std::shared_ptr<handler::POSHandler> pos(t.handler.get(), [](handler::POSHandler*) {});
  handler::AssistantHandler assistant(pos);
  handler::PromosHandler promos(pos);
  for (Status st : {assistant.RegisterRoutes(*t.router), promos.RegisterRoutes(*t.router)}) {
    if (!st) return Die(st.error().Message());
  }
  return server->Serve(std::move(*till));
}
