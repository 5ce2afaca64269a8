/*
 * Builds the console's system area for the tests on top of the administration service's fixture.
 * SetUp writes a setup.json and a caf.json, opens the stores on them and fills deps_, then Build
 * turns deps_ into a console, a screen and a router. Get and Post send requests through that
 * router, while Section reads a page's data before any template is applied. A test that changes
 * deps_ must call Build again before its next request.
 */
#include "handler/console/system/system_fixture.h"

#include <nlohmann/json.hpp>

#include "base/files.h"

namespace pos::handler::admin::testing {

// The order matters: BaseConfig picks these values by index, so a new one belongs at the end,
// together with a field that uses it.
std::vector<std::string> Secrets() {
  return {"dte-token-7788",      "notify-key-5566", "cloud-key-3344",
          "session-secret-2211", "ai-key-9900",     "mpago-token-1177",
          "mpqr-token-2288",     "tbk-token-4411",  "webhook-secret-6655"};
}

config::Config SystemScreenTest::BaseConfig() {
  config::Config c;
  c.company.id = "co-1";
  c.company.name = "Heladería Sur";
  c.company.branch_id = "br-1";
  c.company.branch_name = "Centro";
  c.company.email = "dueno@example.cl";
  c.company.address_line_2 = "Local 4";
  c.terminal.id = "t-1";
  c.terminal.name = "Caja 1";
  // These values are positional. They describe a 13-character code with prefix "20", a PLU of 5
  // from position 2 and a weight of 5 from position 7, divided by 1000.
  c.scale = {false, "20", 13, 2, 5, 7, 5, 1000, "plu", false};
  c.printing.receipt_printer = "Termica";
  c.printing.enabled = true;
  c.printing.paper_width_mm = 80;
  c.dte.token = Secrets()[0];
  c.dte.send_to_sii = true;
  c.notify.api_key = Secrets()[1];
  c.cloud.api_key = Secrets()[2];
  c.auth.session_secret = Secrets()[3];
  c.ai_model.api_key = Secrets()[4];
  c.mpago.access_token = Secrets()[5];
  c.mpqr.access_token = Secrets()[6];
  c.tbk.token = Secrets()[7];
  c.mpqr.webhook_secret = Secrets()[8];
  return c;
}

void SystemScreenTest::SetUp() {
  // The base fixture comes first because the folder and admin_ used below are inherited from it.
  AdminTest::SetUp();
  config::Config cfg = BaseConfig();
  // Save works on cfg through a pointer, before the store takes it, so the file and the live
  // record start from the same values.
  ASSERT_TRUE(config::Save(SetupFile(), &cfg));
  cfg_ = std::make_shared<config::ConfigStore>(cfg, SetupFile());
  folio::CAF caf;
  caf.fecha_carga = "2026-01-01";
  caf.folio_inicial = 1;
  caf.folio_final = 100;
  caf.folio_actual = 20;
  caf.alerta_folios_pct = 10;
  ASSERT_TRUE(files::WriteAtomic(CafFile(), folio::EncodeCAF(caf), 0600));
  auto store = folio::Store::Open(CafFile());
  ASSERT_TRUE(store) << store.error().Message();
  folios_ = *store;
  raw_ = std::make_shared<printing::StdoutRawPrinter>(printed_);

  deps_.cfg = cfg_;
  deps_.admin = admin_;
  deps_.folios = folios_;
  deps_.build = {"202607v1.10", "abc123", "2026-07-01", "stable"};
  // The lambda reads raw_ each time it is called, so it hands out whichever printer is set at that
  // moment.
  deps_.raw_printer = [this] { return raw_; };
  deps_.list_printers = [] {
    printing::PrinterInfo usb{"Termica", "usb://EPSON/TM", true, true, false, false};
    return Result<std::vector<printing::PrinterInfo>>(std::vector{usb});
  };
  Build();
}

void SystemScreenTest::Build() {
  mux_ = std::make_unique<server::Router>();
  console_ = std::make_unique<AdminHandler>(AdminHandlerDeps{cfg_, config::TemaConfig{}});
  // The screen gets a plain pointer that owns nothing, so it must be set again after console_ is
  // replaced, or it would point to the destroyed console.
  deps_.console = console_.get();
  screen_ = std::make_unique<SystemScreen>(deps_);
  ASSERT_TRUE(screen_->AddSections(*console_));
  ASSERT_TRUE(screen_->RegisterRoutes(*mux_));
  ASSERT_TRUE(console_->RegisterRoutes(*mux_));
}

server::Response SystemScreenTest::Get(std::string_view target) {
  return mux_->Serve(server::NewRequest("GET", target));
}

server::Response SystemScreenTest::Post(std::string_view target, std::string_view form) {
  return mux_->Serve(server::NewFormRequest("POST", target, form));
}

// The section comes from the argument; target only supplies the request, such as its query.
view::Model SystemScreenTest::Section(std::string_view section, std::string_view target) {
  return console_->SectionModel(server::NewRequest("GET", target), section, nullptr, "")["Body"];
}

std::string SystemScreenTest::SetupFile() const {
  return dir_.File("setup.json");
}
std::string SystemScreenTest::CafFile() const {
  return dir_.File("caf.json");
}

}  // namespace pos::handler::admin::testing
