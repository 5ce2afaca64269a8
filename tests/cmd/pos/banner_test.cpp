// The start-up banner's facts and the addresses it shows.
#include "cmd/pos/banner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/files.h"
#include "buildinfo/buildinfo.h"

namespace pos::app {
namespace {

// These tests pin down the text a till shows at start-up: the addresses derived from the
// configured host, the one-line folio summary read from a file, and the whole banner that combines
// them with names and switches. Most work on a Config filled in memory, so no server is started;
// the folio tests write real files to a temporary folder. The expected strings are exact, spacing
// included, so a changed label or column fails here.
TEST(StartupURLs, FollowTheHost) {
  struct Case {
    std::string host;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"", {"http://127.0.0.1:8080", "http://localhost:8080"}},
      {" 127.0.0.1 ", {"http://127.0.0.1:8080", "http://localhost:8080"}},
      {"localhost", {"http://localhost:8080", "http://127.0.0.1:8080"}},
      {"caja.localhost", {"http://caja.localhost:8080", "http://localhost:8080"}},
      {".localhost", {"http://.localhost:8080", "http://localhost:8080"}},
      {"0.0.0.0", {"http://localhost:8080"}},
      {"192.168.1.20", {"http://192.168.1.20:8080"}},
      {"LOCALHOST", {"http://LOCALHOST:8080"}},  // compared exactly
  };
  for (const Case& c : cases) {
    config::Config cfg;
    cfg.server.host = c.host;
    cfg.server.port = 8080;
    EXPECT_EQ(StartupURLs(cfg), c.urls) << "host " << c.host;
    // The browser opens the first address, so the order in the table matters.
    EXPECT_EQ(StartupBrowserURL(cfg), c.urls.front());
  }
}

// The process id in the folder name keeps test processes running at the same time from sharing
// files.
class FolioFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("pos-banner-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call replaces the same caf.json, so a summary must be read before the next Write. EXPECT
  // is used because ASSERT cannot return from a function that has a result.
  std::string Write(const std::string& text) {
    std::string path = (dir_ / "caf.json").string();
    EXPECT_TRUE(files::WriteAtomic(path, text, 0644));
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(FolioFile, SummaryShowsTheRangeAndWhatIsLeft) {
  struct Case {
    int64_t current;
    std::string want;
  };
  // What is left is the final folio minus the current one: 100 - 40 gives 60, and 100 - 100 gives
  // 0.
  const Case cases[] = {
      {0, "1 - 100 (actual 0, quedan 100)"},
      {40, "1 - 100 (actual 40, quedan 60)"},
      {100, "1 - 100 (actual 100, quedan 0)"},
  };
  for (const Case& c : cases) {
    std::string path = Write(R"({"fecha_carga": "2026-01-01", "folio_inicial": 1,
      "folio_final": 100, "folio_actual": )" +
                             std::to_string(c.current) + "}");
    EXPECT_EQ(FolioSummary(path), c.want);
  }
  EXPECT_EQ(FolioSummary((dir_ / "none.json").string()), "caf.json no cargado");
  // Malformed JSON reads the same as a missing file, so the banner can still be shown.
  EXPECT_EQ(FolioSummary(Write("{broken")), "caf.json no cargado");
}

TEST(StartupBanner, ListsTheFactsOfThisTill) {
  config::Config cfg;
  // A title of blanks only counts as missing and gives "Sin titulo"; the client name below just
  // loses its outer blanks.
  cfg.branding.app_title = "   ";
  cfg.branding.client_name = " Heladería ";
  cfg.company.name = "Empresa Uno";
  cfg.branch.name = "Centro";
  cfg.terminal.name = "Caja 2";
  cfg.server.host = "0.0.0.0";
  cfg.server.port = 9090;
  cfg.server.open_browser_on_start = true;
  cfg.local.db_path = "pos.db";
  cfg.printing.enabled = true;
  std::string text = StartupBanner(cfg, "/nonexistent/caf.json");

  const std::string lines[] = {
      "  CLI          : QUELT POS CLI\n",
      "  App UI       : Sin titulo UI\n",
      "  Cliente UI   : Heladería\n",
      "  Empresa      : Empresa Uno\n",
      "  Sucursal     : Centro\n",
      "  Terminal     : Caja 2\n",
      "  Host         : 0.0.0.0\n",
      "  Puerto       : 9090\n",
      "  Version      : " + buildinfo::Get().version + "\n",
      "  Abrir web    : ACTIVADA\n",
      "  URL          : http://localhost:9090\n",
      // The files the till opens, not the old single-file path.
      "  Base local   : data/pos-tx.db + data/pos-mt.db\n",
      "  Cloud sync   : DESACTIVADA\n",
      "  Impresion    : ACTIVADA\n",
      "  Folios       : caf.json no cargado\n",
      "  Runtime      : " + RuntimePlatform() + "\n",
      "Servicio listo. Presione Ctrl+C para cerrar.\n",
  };
  // Each search starts where the last match ended, so the lines must appear in this order, though
  // others may stand between them.
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + line.size();
  }
  EXPECT_EQ(text.find("URL alt."), std::string::npos);  // one URL for 0.0.0.0
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The length is in bytes, so the í of Heladería counts as two towards the 74.
    EXPECT_LE(end - start, 74u) << text.substr(start, end - start);
    start = end + 1;
  }
}

// The exact name is checked only on the two Linux targets; elsewhere just the last check applies.
TEST(StartupBanner, RuntimeIsTheBuildsOwnPlatform) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(RuntimePlatform(), "linux/amd64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(RuntimePlatform(), "linux/arm64");
#endif
  EXPECT_EQ(RuntimePlatform().find("windows"), std::string::npos);
}

TEST(StartupBanner, NamesTheDatabaseFilesOfTheDataFolder) {
  config::Config cfg;
  cfg.local.data_dir = "/srv/caja";
  cfg.local.db_path = "pos.db";
  // A relative file name is joined to the data folder, while the absolute one below is shown
  // unchanged.
  cfg.local.tx_db_path = "ventas.db";
  cfg.local.mt_db_path = "/otra/maestro.db";
  EXPECT_NE(StartupBanner(cfg, "/nonexistent/caf.json")
                .find("  Base local   : /srv/caja/ventas.db + /otra/maestro.db\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pos::app
