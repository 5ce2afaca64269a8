// The printing defaults applied at start-up and whether setup.json must be written.
#include <gtest/gtest.h>

#include "base/log.h"
#include "cmd/pos/process_state.h"
#include "cmd/pos/run.h"

namespace pos::app {
namespace {

// Each table row builds a fresh Config, runs ApplyPrintingDefaults with its own printer detector
// and checks the returned change flag, the receipt printer, the enabled flag and one log fragment.
TEST(PrintingDefaults, AppliedOnlyWhereMissing) {
  using Printer = std::function<Result<std::string>()>;
  struct Case {
    const char* name;
    std::string receipt, cut, drawer;
    bool enabled;
    Printer printer;
    bool want_changed;
    std::string want_receipt;
    bool want_enabled;
    std::string want_log;
  };
  // An empty std::function, so the "drawer missing" row also covers a call without a detector.
  Printer none;
  // Success with an empty name, unlike the failure in broken: both leave the printer and the flag
  // as they were, but the log lines differ.
  Printer absent = [] { return Result<std::string>(""); };
  Printer found = [] { return Result<std::string>(" EPSON TM-T20 "); };
  Printer broken = [] { return Result<std::string>(Fail("lpstat failed")); };
  // Blank text counts as missing: the " " cut command is replaced, and the "  " printer triggers
  // detection but stays two spaces when that fails. A detected name is stored with its outer
  // spaces.
  const Case cases[] = {
      {"all set, no detection", "Caja", "1D", "1B", false, found, false, "Caja", false, ""},
      {"no printer in the system, commands set", "", "1D", "1B", false, absent, false, "", false,
       "Auto-deteccion de impresora: no hay impresora predeterminada en el sistema"},
      {"no printer in the system, cut missing", "", " ", "1B", false, absent, true, "", false,
       "Comando de corte ESC/POS por defecto aplicado: 1D 56 42 00"},
      {"drawer missing", "Caja", "1D", "", true, none, true, "Caja", true,
       "Comando de gaveta ESC/POS por defecto aplicado: 1B 70 00 19 FA"},
      {"detected printer switches printing on", "", "1D", "1B", false, found, true,
       " EPSON TM-T20 ", true, "Impresora por defecto detectada: \" EPSON TM-T20 \""},
      {"detection fails", "  ", "1D", "1B", false, broken, false, "  ", false,
       "Auto-deteccion de impresora: lpstat failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg;
    cfg.printing.receipt_printer = c.receipt;
    cfg.printing.paper_cut_cmd = c.cut;
    cfg.printing.cash_drawer_cmd = c.drawer;
    cfg.printing.enabled = c.enabled;
    log::Capture capture;
    EXPECT_EQ(ApplyPrintingDefaults(cfg, c.printer), c.want_changed);
    EXPECT_EQ(cfg.printing.receipt_printer, c.want_receipt);
    EXPECT_EQ(cfg.printing.enabled, c.want_enabled);
    // An empty want_log means the log is not checked, not that it must be silent.
    if (!c.want_log.empty()) {
      EXPECT_TRUE(capture.Contains(c.want_log)) << capture.Text();
    }
    if (c.cut == " ") {
      EXPECT_EQ(cfg.printing.paper_cut_cmd, "1D 56 42 00");
    }
  }
}

}  // namespace
}  // namespace pos::app

namespace pos::app {
namespace {

TEST(SystemControl, ConsoleRestartAndStopEndTheRun) {
  checkout::CancelToken stop_run;
  NewSystemControl(stop_run, nullptr).Stop();
  EXPECT_TRUE(stop_run.Cancelled());

  checkout::CancelToken restart_run;
  // Also shows that Stop above cancelled its run without asking for a restart.
  ASSERT_FALSE(RestartRequested().load());
  log::Capture capture;
  NewSystemControl(restart_run, nullptr).Restart();
  EXPECT_TRUE(restart_run.Cancelled());
  EXPECT_TRUE(RestartRequested().load());
  EXPECT_TRUE(capture.Contains("[system] Reinicio solicitado desde el admin"));
  // The flag outlives this test, so it is lowered for whatever runs next in the same process.
  RestartRequested().store(false);
}

}  // namespace
}  // namespace pos::app
