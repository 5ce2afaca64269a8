// Raw jobs through a stand-in `lp`, the standard-output backend, the choice between them and
// the normalisation of configured printer names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "printing/fake_tools.h"
#include "printing/raw_printer.h"

namespace pos::printing {
namespace {

using namespace std::chrono_literals;
using test_support::FakeTools;

const std::string kTicket =
    std::string("HOLA\n\x1d\x76\x30\x00\x01\x00\x01\x00\x80\n\x00\xff", 16) + "\x1d\x56\x42\x00";

// Blanks at the ends of the name are trimmed and the one inside stays. The -- closes the options,
// and with no file named after it lp reads the document from its standard input.
TEST(Spooler, AJobIsOneLpCallWithTheExactBytesOnItsInput) {
  FakeTools tools;
  tools.Write("lp", "echo 'request id is caja-1 (1 file(s))'");
  SpoolerRawPrinter spooler;
  ASSERT_TRUE(spooler.PrintRaw("  Caja 1  ", kTicket));
  EXPECT_EQ(tools.Args("lp"), (std::vector<std::string>{"-d", "Caja 1", "-o", "raw", "--"}));
  // The ticket holds zero bytes, so handing it on as a C string anywhere along the way would cut
  // it short here.
  EXPECT_EQ(tools.Input("lp"), kTicket);
}

TEST(Spooler, NamesFromSettingsStayOneArgumentAndNeverAnOption) {
  FakeTools tools;
  tools.Write("lp", "");
  SpoolerRawPrinter spooler;
  // Blanks do not split it, a leading dash does not make it an option, shell text stays text.
  for (std::string name : {"-o", "--help", "Caja principal 2", "x; rm -rf / $(id)", "../../etc"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(spooler.PrintRaw(name, "x"));
    // The name follows -d as an argument of its own, so lp takes it as that option's value even
    // when it starts with a dash.
    EXPECT_EQ(tools.Args("lp"), (std::vector<std::string>{"-d", name, "-o", "raw", "--"}));
  }
  // A line feed inside a name is refused, and the message shows it escaped so that the error stays
  // on one line.
  auto bad = spooler.PrintRaw("caja\n-o evil", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "lp: nombre de impresora invalido: \"caja\\n-o evil\"");
}

// The message carries the exit status, then what lp wrote to standard error if it wrote anything;
// a program that is not found is named instead.
TEST(Spooler, FailuresNameThePrinterAndTheCause) {
  FakeTools tools;
  tools.Write("lp", "echo 'lp: The printer or class does not exist.' >&2; exit 1");
  SpoolerRawPrinter spooler;
  auto failed = spooler.PrintRaw("Cocina", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "lp: impresión en \"Cocina\" falló: estado de salida 1: lp: The printer or class "
            "does not exist.");

  tools.Write("lp", "exit 3");
  auto silent = spooler.PrintRaw("Cocina", "x");
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().Message(), "lp: impresión en \"Cocina\" falló: estado de salida 3");

  SpoolerRawPrinter missing(SpoolerOptions{"lp-that-is-not-installed"});
  auto none = missing.PrintRaw("Cocina", "x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "lp: impresión en \"Cocina\" falló: no se encontró el programa "
            "lp-that-is-not-installed");
}

TEST(Spooler, AHangingLpIsCutAtTheLimit) {
  FakeTools tools;
  tools.Write("lp", "sleep 30");
  SpoolerRawPrinter spooler(SpoolerOptions{"lp", 300ms});
  auto start = std::chrono::steady_clock::now();
  auto r = spooler.PrintRaw("Caja", "x");
  // Ten seconds lies well between the two times: waiting for the script would take 30 s, while a
  // slow machine still has ample room above the 300 ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "lp: impresión en \"Caja\" falló: sin respuesta tras 300ms");
}

TEST(Spooler, TheNameIsCheckedBeforeTheDocumentAndAnEmptyDocumentSendsNothing) {
  FakeTools tools;
  tools.Write("lp", "");
  SpoolerRawPrinter spooler;
  // The document is empty too, so getting the name error and not success shows which check runs
  // first. The smb forms count as blank because nothing is left after the scheme and its slashes.
  for (std::string blank : {"", "   ", "smb://", "smb:////"}) {
    auto r = spooler.PrintRaw(blank, "");
    ASSERT_FALSE(r) << blank;
    EXPECT_EQ(r.error().Message(), "lp: receipt_printer no configurado");
  }
  EXPECT_TRUE(spooler.PrintRaw("Caja", ""));
  // Covers the refused names above as well, since they ran with the same tools.
  EXPECT_FALSE(tools.Called("lp"));
}

TEST(StdoutBackend, WritesTheNameLineOnlyForANamedPrinter) {
  std::ostringstream out;
  StdoutRawPrinter backend(out);
  ASSERT_TRUE(backend.PrintRaw("Caja 1", kTicket));
  ASSERT_TRUE(backend.PrintRaw("", "solo\n"));
  EXPECT_EQ(out.str(), "[printer:Caja 1]\n" + kTicket + "solo\n");
}

TEST(StdoutBackend, IsChosenByTheEnvironmentInAnyCase) {
  // A null value removes the variable, which is a different case from setting it to an empty
  // string; both lead to the spooler.
  struct Case {
    const char* value;
    bool stdout_backend;
  };
  const Case cases[] = {{nullptr, false},     {"", false},        {"stdout", true},
                        {" StdOut \t", true}, {"spooler", false}, {"stdoutx", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // The environment belongs to the whole process and keeps its last value, so each case sets or
    // removes the variable itself, and the test removes it at the end for those that run later.
    c.value ? setenv("POS_PRINT_BACKEND", c.value, 1) : unsetenv("POS_PRINT_BACKEND");
    auto backend = ResolveRawPrinter();
    EXPECT_EQ(dynamic_cast<StdoutRawPrinter*>(backend.get()) != nullptr, c.stdout_backend);
    EXPECT_EQ(dynamic_cast<SpoolerRawPrinter*>(backend.get()) != nullptr, !c.stdout_backend);
  }
  unsetenv("POS_PRINT_BACKEND");
}

// A held job would come out, drawer pulse and all, whenever someone resumes the queue.
TEST(Spooler, APausedOrRejectingQueueGetsNoJob) {
  struct Case {
    std::string printers, accepting, want;  // want "" sends the job
  };
  const std::string idle = "printer Caja is idle.  enabled since Wed 16 Dec 2026 10:00:00 UTC\n";
  const std::string paused =
      "printer Caja disabled since Wed 16 Dec 2026 10:00:00 UTC -\n\tPaused\n";
  const std::string accepts = "Caja accepting requests since Wed 16 Dec 2026 10:00:00 UTC\n";
  const std::string rejects =
      "Caja not accepting requests since Wed 16 Dec 2026 10:00:00 UTC -\n\tRejecting Jobs\n";
  // With both states bad the pause is the one reported. The last queue's name begins with "Caja",
  // so comparing only the start of the name would refuse this job for another printer's state.
  const Case cases[] = {
      {idle, accepts, ""},
      {paused, accepts, "la impresora Caja está en pausa"},
      {idle, rejects, "la impresora Caja no acepta trabajos"},
      {paused, rejects, "la impresora Caja está en pausa"},
      // Another queue's state is not this one's.
      {"printer Cajas disabled since x -\n", "Cajas not accepting requests since x -\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printers + c.accepting);
    // New for each case, so that an lp call from an earlier one cannot count in Called.
    FakeTools tools;
    tools.Write("lp", "");
    // Answers -p and -a with the texts of the case and fails on other options. The texts stand
    // between single quotes in the script, so they must not contain one.
    tools.Write("lpstat", "case \"$1\" in -p) printf '%s' '" + c.printers +
                              "';; -a) printf '%s' '" + c.accepting + "';; *) exit 9;; esac");
    SpoolerRawPrinter spooler;
    auto st = spooler.PrintRaw("Caja", "x");
    if (c.want.empty()) {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_TRUE(tools.Called("lp"));
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.want);
      EXPECT_FALSE(tools.Called("lp"));
    }
  }
}

TEST(Spooler, AStateThatCantBeReadStillSendsTheJob) {
  FakeTools tools;
  tools.Write("lp", "");
  tools.Write("lpstat", "echo 'lpstat: Scheduler is not running.' >&2; exit 1");
  SpoolerRawPrinter spooler;
  ASSERT_TRUE(spooler.PrintRaw("Caja", "x"));
  EXPECT_TRUE(tools.Called("lp"));
}

TEST(PrinterNames, Normalisation) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Caja 1 ", "Caja 1"},
      {"smb://servidor/Caja Principal", "\\\\servidor\\Caja Principal"},
      {"SMB://Servidor/cola/", "\\\\Servidor\\cola"},
      {"//servidor/cola/", "\\\\servidor\\cola"},
      {"\\\\servidor/cola", "\\\\servidor\\cola"},
      {"smb:///", ""},
      {"//", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizePrinterName(in), want) << in;
}

}  // namespace
}  // namespace pos::printing
