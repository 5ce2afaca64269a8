// The printer tests and the restart, stop and update actions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

#include "base/files.h"
#include "handler/console/system/system_fixture.h"
#include "platform/service/system_control.h"
#include "platform/update/fake_publisher.h"
#include "platform/update/manager.h"

namespace pos::handler::admin::testing {
namespace {

using namespace std::string_literals;

// Returns the message still in its URL encoding, which is why the expected texts hold + and %C3
// sequences. It takes everything up to the end of the address, so msg has to be the last
// parameter; without one the result is empty.
std::string Message(const server::Response& w) {
  const std::string location = w.Header("Location");
  const size_t at = location.find("msg=");
  return at == std::string::npos ? "" : location.substr(at + 4);
}

class PrintTestsTest : public SystemScreenTest {};

TEST_F(PrintTestsTest, EachTestPrintsOnceAndReportsInTheRedirect) {
  server::Response cut = Post("/admin/settings/print-test/cut");
  EXPECT_EQ(cut.status, 303);
  EXPECT_EQ(cut.Header("Location"),
            "/admin?section=settings&tab=printing&msg=Comando+de+corte+enviado+correctamente");
  // The s suffix makes a std::string of the full literal. As a plain C string it would end at the
  // zero byte, and the comparison would miss the last byte of the command.
  EXPECT_EQ(printed_.str(), "[printer:Termica]\n\x1d\x56\x42\x00"s);

  // The output buffer keeps growing between requests, so it is emptied before each test print to
  // compare that print alone.
  printed_.str("");
  EXPECT_EQ(Message(Post("/admin/settings/print-test/drawer")),
            "Pulso+de+gaveta+enviado+correctamente");
  EXPECT_EQ(printed_.str(), "[printer:Termica]\n\x1b\x70\x00\x19\xfa"s);

  printed_.str("");
  EXPECT_EQ(Message(Post("/admin/settings/print-test/dnf")),
            "Boleta+de+prueba+enviada+a+la+impresora+DNF");
  const std::string receipt = printed_.str();
  EXPECT_TRUE(receipt.starts_with("[printer:Termica]\n")) << receipt;
  // The amounts agree with each other: $10.588 and $2.012 add up to $12.600, and $15.000 less
  // $12.600 leaves $2.400.
  for (const char* part : {"Nro Boleta:", "Cono Doble (prueba)", "+ 1.5 barras base", "Pistacho",
                           "Topping chocolate", "Helado Simple (prueba)", "+ 1 barra base c/u",
                           "$10.588", "$2.012", "$12.600", "$15.000", "$2.400"}) {
    EXPECT_NE(receipt.find(part), std::string::npos) << part << "\n" << receipt;
  }
  EXPECT_EQ(receipt.find("Copia Web"), std::string::npos);

  printed_.str("");
  EXPECT_EQ(Message(Post("/admin/settings/print-test/comanda")),
            "Comanda+de+prueba+enviada+a+la+impresora+de+cocina");
  const std::string order = printed_.str();
  for (const char* part : {"1x Cono Doble (prueba)", "+ 0.5 barras Sabor Pistacho", ">> Sin man",
                           "2x Helado Simple (prueba)", "NOTA: Mesa 5"}) {
    EXPECT_NE(order.find(part), std::string::npos) << part << "\n" << order;
  }
}

TEST_F(PrintTestsTest, FailuresTravelInTheMessageAndDisabledPrintingSendsNothing) {
  ASSERT_TRUE(cfg_->Update([](config::Config& c) {
    // The second byte has only one hex digit, so the sequence cannot be decoded and nothing may be
    // sent. The answer is still a 303 with the error in its message.
    c.printing.cash_drawer_cmd = "1B 7";
    return Ok();
  }));
  server::Response drawer = Post("/admin/settings/print-test/drawer");
  EXPECT_EQ(drawer.status, 303);
  EXPECT_TRUE(Message(drawer).starts_with("Error+gaveta%3A+cash+drawer%3A+secuencia+hex+inv"))
      << Message(drawer);
  EXPECT_EQ(printed_.str(), "");

  // With printing off the actions still report success, but no byte may reach the printer. Neither
  // change to the configuration is followed by a Build, so the handler has to read the current
  // settings on each request.
  ASSERT_TRUE(cfg_->Update([](config::Config& c) {
    c.printing.enabled = false;
    return Ok();
  }));
  EXPECT_EQ(Message(Post("/admin/settings/print-test/cut")),
            "Comando+de+corte+enviado+correctamente");
  EXPECT_EQ(Message(Post("/admin/settings/print-test/dnf")),
            "Boleta+de+prueba+enviada+a+la+impresora+DNF");
  EXPECT_EQ(printed_.str(), "");
}

class SystemActionsTest : public SystemScreenTest {
 protected:
  // These belong to the fixture and not to the control, so they keep their values when
  // AttachControl puts in a new one. They are read right after Post returns, so the callback must
  // have run by then.
  std::atomic<int> restarts{0}, stops{0};
  // Puts a new control into the dependencies and builds the screen again to use it. Without
  // with_stop the Stop function stays empty, which stands for a system that can restart but not
  // stop.
  void AttachControl(bool with_stop) {
    auto control = std::make_shared<platform::SystemControl>();
    control->Restart = [this] { restarts++; };
    if (with_stop) control->Stop = [this] { stops++; };
    deps_.sysctl = control;
    Build();
  }
};

TEST_F(SystemActionsTest, RestartAndStopGoThroughTheSystemControl) {
  const std::string unavailable =
      "/admin?section=tools&msg=Error%3A+el+control+del+sistema+no+est%C3%A1+disponible";
  // No control is attached yet, so the action must answer with an error instead of calling into
  // nothing.
  EXPECT_EQ(Post("/admin/system/restart").Header("Location"), unavailable);

  AttachControl(/*with_stop=*/false);
  // A GET must not restart anything, so following a link cannot trigger the action.
  EXPECT_EQ(Get("/admin/system/restart").status, 405);
  EXPECT_EQ(restarts.load(), 0);
  server::Response w = Post("/admin/system/restart");
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(Message(w), "Reiniciando+el+POS%3A+recargue+esta+p%C3%A1gina+en+unos+segundos");
  EXPECT_EQ(restarts.load(), 1);
  // A control without a stop function refuses the stop.
  EXPECT_EQ(Post("/admin/system/stop").Header("Location"), unavailable);

  AttachControl(/*with_stop=*/true);
  EXPECT_EQ(Message(Post("/admin/system/stop")),
            "Deteniendo+el+POS%3A+esta+p%C3%A1gina+dejar%C3%A1+de+responder");
  EXPECT_EQ(stops.load(), 1);
  // Still 1 from the restart above: stopping must not restart as well.
  EXPECT_EQ(restarts.load(), 1);
}

TEST_F(SystemActionsTest, UpdateSettingsAreCheckedSavedAndPublished) {
  // Keeps the file's text and the current configuration, so a refused form can be shown to leave
  // both alone. The + sent as the URL decodes to a space, which counts as no URL.
  const std::string file = files::Read(SetupFile()).value_or("");
  const auto before = cfg_->Current();
  server::Response refused =
      Post("/admin/update/config", "enabled=on&manifest_url=+&check_interval_hours=4");
  EXPECT_EQ(refused.Header("Location"),
            "/admin?section=update&msg=Error%3A+para+habilitar+el+chequeo+autom%C3%A1tico+debe+"
            "indicar+la+URL+del+manifiesto");
  EXPECT_EQ(files::Read(SetupFile()).value_or(""), file);
  EXPECT_EQ(cfg_->Current(), before);

  // An interval that does not read is refused naming the field, never clamped to 0.
  server::Response negative = Post("/admin/update/config", "manifest_url=&check_interval_hours=-3");
  EXPECT_EQ(negative.Header("Location"),
            "/admin?section=update&msg=Error%3A+N%C3%BAmero+inv%C3%A1lido%3A+%22-3%22+en+"
            "%C2%ABIntervalo+%28horas%29%C2%BB");
  EXPECT_EQ(files::Read(SetupFile()).value_or(""), file);
  // An unticked box sends no enabled field, so this form switches the check off; an empty URL and
  // an interval of 0 are then accepted.
  server::Response off = Post("/admin/update/config", "manifest_url=&check_interval_hours=0");
  EXPECT_EQ(off.Header("Location"),
            "/admin?section=update&msg=Configuraci%C3%B3n+de+actualizaci%C3%B3n+guardada");
  EXPECT_FALSE(cfg_->Current()->update.enabled);
  EXPECT_EQ(cfg_->Current()->update.check_interval_hours, 0);

  ASSERT_EQ(Post("/admin/update/config",
                 "enabled=on&manifest_url=+https%3A%2F%2Fup.example%2Fm.json+"
                 "&check_interval_hours=12")
                .status,
            303);
  // A refused form also answers 303, so the status alone does not tell the two posts apart. The
  // interval of 12 read back below shows that the first was saved and this one was not.
  ASSERT_EQ(Post("/admin/update/config",
                 "enabled=on&manifest_url=https%3A%2F%2Fup.example%2Fm.json"
                 "&check_interval_hours=doce")
                .status,
            303);
  // Loaded from disk to prove the settings were written, then compared with the copy in memory,
  // which must match it in full.
  const config::Config stored = *config::Load(SetupFile());
  EXPECT_TRUE(stored.update.enabled);
  EXPECT_EQ(stored.update.manifest_url, "https://up.example/m.json");
  EXPECT_EQ(stored.update.check_interval_hours, 12);
  EXPECT_EQ(config::EncodeJSON(stored), config::EncodeJSON(*cfg_->Current()));
}

class UpdateManagerTest : public SystemScreenTest {
 protected:
  // Builds a manager that believes it runs 202607v1.10 and looks for updates at the given address.
  // The lambda copies the address because it outlives this call. The executable path points into a
  // temporary directory, so applying an update replaces a file there and not the running test.
  void Attach(const std::string& manifest_url) {
    update::ManagerOptions o;
    o.current_version = "202607v1.10";
    o.settings = [manifest_url] { return update::Settings{true, manifest_url, {}}; };
    o.restart = [this] { restarts++; };
    o.apply.exe_path = exe_;
    deps_.updater = std::make_shared<update::Manager>(std::move(o));
    Build();
  }
  update::testing::FakePublisher publisher_;
  update::testing::TempDir bin_dir_;
  // The initialiser uses bin_dir_, so that member has to stay declared above this one.
  std::string exe_ = bin_dir_.File("pos");
  std::atomic<int> restarts{0};
};

// Follows one update from start to end: no manager, no address, same version, newer version,
// applied. Each step relies on the state left by the one before.
TEST_F(UpdateManagerTest, CheckAndApplyThroughTheManager) {
  EXPECT_EQ(Message(Post("/admin/update/check")),
            "Error%3A+el+actualizador+no+est%C3%A1+disponible");
  EXPECT_EQ(Message(Post("/admin/update/apply")),
            "Error%3A+el+actualizador+no+est%C3%A1+disponible");

  Attach("");
  EXPECT_TRUE(Message(Post("/admin/update/check")).starts_with("Error%3A+"));

  update::testing::WriteFile(exe_, "old build", 0755);
  Attach(publisher_.URL("/manifest.json"));
  publisher_.Publish("202607v1.10");
  EXPECT_EQ(Message(Post("/admin/update/check")),
            "El+sistema+est%C3%A1+en+la+%C3%BAltima+versi%C3%B3n+publicada+%28202607v1.10%29");

  publisher_.Publish("202608v2.0");
  EXPECT_EQ(Message(Post("/admin/update/check")),
            "Versi%C3%B3n+202608v2.0+disponible+%28actual+202607v1.10%29");
  // Checking only reports the new version; it must not install it or restart.
  EXPECT_EQ(restarts.load(), 0);

  server::Response applied = Post("/admin/update/apply");
  EXPECT_EQ(Message(applied),
            "Actualizaci%C3%B3n+a+202608v2.0+instalada%3A+el+POS+se+est%C3%A1+reiniciando%2C+"
            "recargue+esta+p%C3%A1gina+en+unos+segundos");
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_EQ(update::testing::ReadFile(exe_), publisher_.Binary());
  // The restart callback only counts here, so the process lives on with the update already
  // applied. A second apply must be refused and must not ask for another restart.
  EXPECT_EQ(Message(Post("/admin/update/apply")),
            "Error%3A+ya+hay+una+actualizaci%C3%B3n+en+curso");
  EXPECT_EQ(restarts.load(), 1);

  view::Model status = Section("update")["UpdateStatus"];
  EXPECT_TRUE(status["Applied"].get<bool>());
  EXPECT_EQ(status["LatestVersion"], "202608v2.0");
}

}  // namespace
}  // namespace pos::handler::admin::testing
