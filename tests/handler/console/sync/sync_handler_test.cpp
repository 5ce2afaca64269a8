// The catalogue publication and the sync settings on real databases.
#include "handler/console/sync/sync_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "handler/common/dumpfiles/catalog_state.h"
#include "handler/console/sync/catalog_files.h"
#include "handler/console/sync/sync_fixture.h"
#include "service/admin/admin_service.h"

namespace pos::handler::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the catalogue publication, the dump files and the sync settings through the router,
// over the fixture's real databases and data folder. Requests go in through Serve; results come
// back as a status and body, as a message in a redirect, or as the model that FillSection fills
// for the page. The tests share cfg_ with the handler, so publishing or updating it takes effect
// on the next request. Dumps and the remembered address live under PullDir(), where the tests look
// for them directly.
class SyncHandlerTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    // The two empty members are the callbacks for the push queue and for received sales; a test
    // that needs them builds a handler of its own.
    handler_ = std::make_unique<admin_sync::SyncHandler>(
        admin_sync::SyncHandlerDeps{cfg_, admin_, sessions_, {}, {}});
    ASSERT_TRUE(handler_->RegisterRoutes(mux_));
  }
  server::Response Serve(server::Request r) { return mux_.Serve(std::move(r)); }
  // Takes everything after "msg=" to the end of the location and decodes it, with plus signs as
  // blanks. It therefore expects msg to be the last parameter. No message, or one that does not
  // decode, gives empty text.
  std::string MessageOf(const server::Response& w) {
    const std::string loc = w.Header("Location");
    const size_t at = loc.find("msg=");
    return at == std::string::npos ? "" : server::Unescape(loc.substr(at + 4), true).value_or("");
  }

  server::Router mux_;
  std::unique_ptr<admin_sync::SyncHandler> handler_;
};

TEST_F(SyncHandlerTest, TheLiveCatalogueAnswersOnlyTheKeyOrAnAdministrator) {
  struct Case {
    std::string server_key, sent_key, role;
    int want;
  };
  // Access needs either a key equal to a server key that is not blank, or an administrator's
  // session. A key that merely begins with the right one is refused, and two equal blank keys do
  // not match. An administrator gets in even when no key is configured.
  const std::vector<Case> cases = {
      {"clave-central", "", "", 401},
      {"clave-central", "clave-central", "", 200},
      {"clave-central", "clave-otra", "", 401},
      {"clave-central", "clave-central-y-mas", "", 401},
      {"", "", "", 401},
      {"  ", "  ", "", 401},  // a blank server key opens nothing
      {"", "", "admin", 200},
      {"", "", "root", 200},
      {"clave-central", "", "cajero", 401},
  };
  for (const auto& c : cases) {
    // The key is part of the live configuration, so each case publishes its own before the
    // request.
    auto now = *cfg_->Current();
    now.cloud.api_key = c.server_key;
    cfg_->Publish(now);
    server::Request r = server::NewRequest("GET", "/catalog/latest.json");
    // An empty key means that the header is absent, not that it is sent empty.
    if (!c.sent_key.empty()) r.headers.emplace("X-API-Key", c.sent_key);
    if (!c.role.empty()) r.headers.emplace("Cookie", "pos-session=" + c.role);
    auto w = Serve(r);
    EXPECT_EQ(w.status, c.want) << c.server_key << "/" << c.sent_key << "/" << c.role;
    if (w.status == 401) {
      EXPECT_EQ(w.body, "no autorizado\n");
    }
    if (w.status == 200) {
      EXPECT_EQ(w.Header("Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(w.Header("Cache-Control"), "no-store");
      EXPECT_NE(w.body.find("\"source\": \"queltpos-catalog\""), std::string::npos);
      EXPECT_NE(w.body.find("\"branch\": \"Casa Matriz\""), std::string::npos);
    }
  }
  auto post = Serve(server::NewRequest("POST", "/catalog/latest.json"));
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "Metodo no permitido\n");
}

TEST_F(SyncHandlerTest, TheVersionHeaderIsOpenInKeyOrderAndFollowsCatalogueWrites) {
  // No key and no cookie are sent: the version header is open, unlike the catalogue itself.
  auto first = Serve(server::NewRequest("GET", "/catalog/version.json"));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("Cache-Control"), "no-store");
  const std::string& b = first.body;
  const size_t branch = b.find("\"branch\""), exported = b.find("\"exported_at\""),
               source = b.find("\"source\""), terminal = b.find("\"terminal\""),
               version = b.find("\"version\"");
  ASSERT_NE(version, std::string::npos) << b;
  // The positions found in the text have to rise, which proves the order in which the keys are
  // written; a parsed object could not show it.
  EXPECT_TRUE(branch < exported && exported < source && source < terminal && terminal < version)
      << b;
  // Unchanged catalogue: the same header (built once).
  EXPECT_EQ(Serve(server::NewRequest("GET", "/catalog/version.json")).body, b);
  AddCategory("cat-nueva", "Nueva");
  auto after = Serve(server::NewRequest("GET", "/catalog/version.json"));
  // Only the text from the version key on is compared. The export time comes before it and could
  // differ by itself, which would hide a version that failed to change.
  EXPECT_NE(after.body.substr(after.body.find("\"version\"")), b.substr(version));
  EXPECT_EQ(Serve(server::NewRequest("POST", "/catalog/version.json")).status, 405);
}

TEST(CatalogDumpNameTest, BranchAndTerminalAreCleanedOrLeftOut) {
  // The clock time in the name is the one of the zone given here: 9:05:07 at three hours behind
  // UTC becomes 090507.
  const Time at = Time::FromCivil({2026, 3, 1, 9, 5, 7, 0}, -3 * 3600, "-03");
  // Letters go to lower case, and the blank and the underscore become hyphens: "CAJA_01" gives
  // "caja-01".
  EXPECT_EQ(admin_sync::BuildCatalogDumpFilename("Casa Matriz", "CAJA_01", at),
            "queltpos-casa-matriz-caja-01-catalog-20260301-090507.json");
  // A branch or terminal with no usable character is left out together with its hyphen, so no
  // double hyphens appear.
  EXPECT_EQ(admin_sync::BuildCatalogDumpFilename("¡¡!!", "...", at),
            "queltpos-catalog-20260301-090507.json");
  EXPECT_EQ(admin_sync::BuildCatalogDumpFilename("", "T1", at),
            "queltpos-t1-catalog-20260301-090507.json");
}

TEST_F(SyncHandlerTest, ExportsInTheSameSecondGetFreeNamesAndOwnerOnlyFiles) {
  // One fixed time for both exports makes them want the same name; the second gets "-2" before the
  // extension and the first is not overwritten.
  const Time at = Time::FromCivil({2026, 3, 1, 9, 5, 7, 0}, 0, "UTC");
  auto one = admin_sync::WriteCatalogDumpFile(handler_->Source(), PullDir(), at);
  auto two = admin_sync::WriteCatalogDumpFile(handler_->Source(), PullDir(), at);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(fs::path(*one).filename(), "queltpos-casa-matriz-caja-01-catalog-20260301-090507.json");
  EXPECT_EQ(fs::path(*two).filename(),
            "queltpos-casa-matriz-caja-01-catalog-20260301-090507-2.json");
  struct stat st {};
  ASSERT_EQ(::stat(one->c_str(), &st), 0);
  // The mask keeps only the permission bits: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(PullDir())) {
    EXPECT_EQ(e.path().extension(), ".json") << "temporary file left: " << e.path();
  }
  // Only POST writes.
  EXPECT_EQ(Serve(server::NewRequest("GET", "/admin/pull/catalog-export")).status, 405);
  auto posted = Serve(server::NewRequest("POST", "/admin/pull/catalog-export"));
  EXPECT_EQ(posted.status, 303);
  // The message names the file relative to the data folder, not by its full path.
  EXPECT_TRUE(MessageOf(posted).starts_with("Catalogo Pull generado: bk/pull/queltpos-"))
      << MessageOf(posted);

  auto listed = server::NewRequest("GET", "/admin?section=sync");
  view::Model data = view::Model::object();
  handler_->FillSection(listed, data);
  // The two direct exports and the posted one. The refused GET added none.
  ASSERT_EQ(data["CatalogDumpFiles"].size(), 3u);
  // The address has no msg parameter, so the model gets no Message entry at all.
  EXPECT_FALSE(data.contains("Message"));
  EXPECT_TRUE(data["CloudHasAPIKey"].get<bool>());
  // The page learns that a key exists, but the key's text must not occur anywhere in the model.
  EXPECT_EQ(data.dump().find("clave-central"), std::string::npos);
  EXPECT_EQ(data["CatalogSyncURL"], "http://127.0.0.1/catalog/latest.json");
}

TEST_F(SyncHandlerTest, TheSectionShowsThePushQueueAndWarnsACentreBeforeLocal) {
  // The callbacks capture this and summary by reference, so the test can change the answers after
  // the handler is built.
  bool received = true;
  domain::OutboxSummary summary;
  summary.pending = 4;
  summary.set_aside = 1;
  summary.oldest_pending_sale = Time::FromUnix(1781000000, 0);
  summary.last_error = "server returned 503";
  admin_sync::SyncHandlerDeps deps{cfg_, admin_, sessions_, {}, {}};
  deps.push_summary = [&]() -> Result<domain::OutboxSummary> { return summary; };
  deps.receives_sales = [&]() -> Result<bool> { return received; };
  admin_sync::SyncHandler handler(std::move(deps));
  // Each call starts from a new, empty model, so an entry left by an earlier call cannot be
  // mistaken for a current one.
  auto fill = [&] {
    view::Model data = view::Model::object();
    handler.FillSection(server::NewRequest("GET", "/admin?section=sync"), data);
    return data;
  };
  view::Model data = fill();
  EXPECT_EQ(data["PushPending"], 4);
  EXPECT_EQ(data["PushSetAside"], 1);
  EXPECT_EQ(data["PushOldestPendingSale"], FormatPlain(summary.oldest_pending_sale->Local()));
  EXPECT_EQ(data["PushLastError"], "server returned 503");
  EXPECT_EQ(data["ReceivesSales"], true);

  received = false;
  // With a key set, false is still written to the model. This differs from the last case below,
  // where the entry is missing.
  EXPECT_EQ(fill()["ReceivesSales"], false);
  // Without a key this server receives nothing, whatever it stored before.
  received = true;
  ASSERT_TRUE(cfg_->Update([](config::Config& c) {
    c.cloud.api_key = "  ";
    return Ok();
  }));
  // The callback would answer true here, but a key of blanks counts as no key, and the entry is
  // left out.
  EXPECT_FALSE(fill().contains("ReceivesSales"));
}

TEST_F(SyncHandlerTest, TheSectionNamesTheBranchAndTerminalOrTheirIdsWithoutAName) {
  struct Case {
    std::string branch_name, terminal_name, want_branch, want_terminal;
  };
  // The second case has an empty branch name and a terminal name of two blanks; both count as no
  // name, and the ids are shown.
  const std::vector<Case> cases = {
      {"Casa Matriz", "Caja 1", "Casa Matriz", "Caja 1"},
      {"", "  ", "br-sync", "term-sync"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cfg_->Update([&](config::Config& cfg) {
      cfg.company.branch_id = "br-sync";
      cfg.company.branch_name = c.branch_name;
      // The local code and the whole branch block are emptied so that the label can only come from
      // the company's branch name or branch id.
      cfg.company.local_code.clear();
      cfg.branch = {};
      cfg.terminal.id = "term-sync";
      cfg.terminal.name = c.terminal_name;
      return Ok();
    }));
    view::Model data = view::Model::object();
    handler_->FillSection(server::NewRequest("GET", "/admin?section=sync"), data);
    EXPECT_EQ(data["BranchLabel"], c.want_branch);
    EXPECT_EQ(data["TerminalLabel"], c.want_terminal);
  }
}

TEST_F(SyncHandlerTest, DownloadNamesAreChecked) {
  // The first two names are refused for their form: a wrong extension, and a backslash written as
  // %5C. The third is well formed and simply does not exist, hence 404.
  const std::vector<std::pair<std::string, int>> cases = {
      {"/admin/pull/catalog-dumps/x.txt", 400},
      {"/admin/pull/catalog-dumps/a%5Cb.json", 400},
      {"/admin/pull/catalog-dumps/nada.json", 404},
  };
  for (const auto& [target, want] : cases) {
    EXPECT_EQ(Serve(server::NewRequest("GET", target)).status, want) << target;
  }
  EXPECT_EQ(Serve(server::NewRequest("GET", "/admin/pull/catalog-dumps/x.txt")).body,
            "el catalogo Pull seleccionado no es JSON\n");
}

TEST_F(SyncHandlerTest, ImportChecksItsWordAndSourcesAndRemembersOnlyAnAddress) {
  const Time at = Time::FromCivil({2026, 3, 1, 9, 5, 7, 0}, 0, "UTC");
  auto stored = admin_sync::WriteCatalogDumpFile(handler_->Source(), PullDir(), at);
  ASSERT_TRUE(stored);
  const std::string name = fs::path(*stored).filename().string();

  // The word must be in capitals. The file named here exists, so the refusal is due to the word
  // alone.
  auto refused = Serve(server::NewFormRequest("POST", "/admin/pull/catalog-import",
                                              "confirm=pull&catalog_file=" + name));
  EXPECT_EQ(MessageOf(refused), "Error: confirmacion invalida (escriba PULL)");
  // The word is right this time, and the request fails for want of any source.
  auto none = Serve(server::NewFormRequest("POST", "/admin/pull/catalog-import", "confirm=PULL"));
  EXPECT_EQ(MessageOf(none), "Error: debe seleccionar catalogo, indicar URL o adjuntar archivo");
  auto outside = Serve(server::NewFormRequest("POST", "/admin/pull/catalog-import",
                                              "confirm=PULL&path=/etc/passwd"));
  EXPECT_TRUE(MessageOf(outside).starts_with("Error: la ruta")) << MessageOf(outside);

  // The plus signs decode to blanks, so the word is trimmed before it is compared.
  auto by_name = Serve(server::NewFormRequest("POST", "/admin/pull/catalog-import",
                                              "confirm=+PULL+&catalog_file=" + name));
  EXPECT_TRUE(MessageOf(by_name).starts_with("Pull aplicado: ")) << MessageOf(by_name);
  // A full path is accepted as well, as long as it lies inside the pull folder; /etc/passwd above
  // was not.
  auto by_path = Serve(
      server::NewFormRequest("POST", "/admin/pull/catalog-import", "confirm=PULL&path=" + *stored));
  EXPECT_TRUE(MessageOf(by_path).starts_with("Pull aplicado: ")) << MessageOf(by_path);
  // A link planted in the folder does not reach out of it.
  ASSERT_EQ(symlink("/etc/passwd", (PullDir() + "/fuera.json").c_str()), 0);
  // By its path this is a .json file in the pull folder, but the link's target is neither inside
  // the folder nor a catalogue.
  auto linked = Serve(server::NewFormRequest("POST", "/admin/pull/catalog-import",
                                             "confirm=PULL&path=" + PullDir() + "/fuera.json"));
  EXPECT_TRUE(MessageOf(linked).starts_with("Error: ")) << MessageOf(linked);

  // A file wins over an address, which is then not remembered.
  server::Request both = server::NewRequest("POST", "/admin/pull/catalog-import");
  // The request is put together by hand because it has to carry a form and an attached file at
  // once.
  both.form.emplace("confirm", "PULL");
  both.form.emplace("url", "http://127.0.0.1:9/catalog/latest.json");
  both.files.push_back({"file", "cat.json", "application/json", *files::Read(*stored), {}});
  auto uploaded = Serve(both);
  EXPECT_TRUE(MessageOf(uploaded).starts_with("Pull aplicado: ")) << MessageOf(uploaded);
  // Nothing was fetched from the address, so nothing is remembered as the last one.
  EXPECT_FALSE(dumpfiles::LoadLastPullURL(PullDir()));
}

TEST_F(SyncHandlerTest, SavingTheSettingsKeepsWhatTheFormLeavesBlank) {
  auto save = [&](const std::string& body) {
    return Serve(server::NewFormRequest("POST", "/admin/sincro", body));
  };
  // Blanks around the endpoint are trimmed, but its trailing slash is kept. The blank key leaves
  // the stored one in place instead of erasing it.
  auto w = save(
      "sync_mode=cloud&cloud_endpoint=+https://central.example/+&cloud_api_key=&"
      "auto_sync=on&cloud_sync_interval=90&local_pull_url=");
  ASSERT_EQ(w.status, 303);
  EXPECT_EQ(MessageOf(w), "Configuración de sincronización guardada");
  auto c = cfg_->Current();
  EXPECT_TRUE(c->cloud.enabled);
  EXPECT_EQ(c->cloud.endpoint, "https://central.example/");
  EXPECT_EQ(c->cloud.api_key, "clave-central");
  EXPECT_TRUE(c->cloud.auto_sync);
  EXPECT_EQ(c->cloud.sync_interval_seconds, 90);
  // A blank pull address does not create the file that remembers the last one.
  EXPECT_FALSE(fs::exists(PullDir() + "/last-url.txt"));

  // An interval that does not read refuses the form and keeps everything.
  auto refused = save("sync_mode=local&cloud_sync_interval=cada+rato&cloud_api_key=+nueva+");
  // The form also asks for local mode and a new key. Neither is applied, because one unreadable
  // field refuses the whole form.
  EXPECT_TRUE(MessageOf(refused).starts_with("Error")) << MessageOf(refused);
  EXPECT_TRUE(cfg_->Current()->cloud.enabled);
  EXPECT_EQ(cfg_->Current()->cloud.api_key, "clave-central");
  // A blank interval keeps the stored one.
  save(
      "sync_mode=local&cloud_sync_interval=&cloud_api_key=+nueva+&local_pull_url=http://"
      "caja2/catalog/latest.json");
  // Read again, since c still points at the configuration from before these saves.
  c = cfg_->Current();
  EXPECT_FALSE(c->cloud.enabled);
  // A browser leaves an unticked box out of the form, so a missing auto_sync turns the setting
  // off. A blank interval, in contrast, keeps the stored 90.
  EXPECT_FALSE(c->cloud.auto_sync);
  EXPECT_EQ(c->cloud.sync_interval_seconds, 90);
  EXPECT_EQ(c->cloud.api_key, "nueva");
  EXPECT_EQ(dumpfiles::LoadLastPullURL(PullDir()).value_or(""), "http://caja2/catalog/latest.json");

  save("cloud_sync_interval=0");
  // A zero can be read, so the form is not refused, but it is stored as 30 and not as 0.
  EXPECT_EQ(cfg_->Current()->cloud.sync_interval_seconds, 30);
  EXPECT_FALSE(cfg_->Current()->cloud.enabled);  // no mode: cloud off
  EXPECT_EQ(Serve(server::NewRequest("GET", "/admin/sincro")).status, 405);
}

}  // namespace
}  // namespace pos::handler::testing
