// The default printer and the printer listing through a stand-in `lpstat`.
#include "printing/discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "printing/fake_tools.h"

namespace pos::printing {
namespace {

using namespace std::chrono_literals;
using test_support::FakeTools;

// An lpstat that answers -d and -v with the given texts.
void WriteLpstat(FakeTools& tools, const std::string& default_out, const std::string& devices) {
  tools.Write("lpstat", "case \"$1\" in\n  -d) printf '%s' '" + default_out +
                            "';;\n  -v) printf '%s' '" + devices + "';;\n  *) exit 9;;\nesac");
}

TEST(DefaultPrinter, ReadsTheDefaultDestinationInTheCLocale) {
  FakeTools tools;
  tools.Write("lpstat",
              "[ \"$1\" = -d ] && [ \"$LC_ALL\" = C ] || exit 9\n"
              "echo 'system default destination: Caja-Principal'");
  auto name = DefaultPrinter();
  ASSERT_TRUE(name) << name.error().Message();
  EXPECT_EQ(*name, "Caja-Principal");
  EXPECT_EQ(tools.Args("lpstat"), std::vector<std::string>{"-d"});
}

TEST(DefaultPrinter, NoDefaultIsAnEmptyNameAndFailuresAreErrors) {
  FakeTools tools;
  tools.Write("lpstat", "echo 'no system default destination'");
  auto none = DefaultPrinter();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");

  tools.Write("lpstat", "echo 'lpstat: Scheduler is not running.' >&2; exit 1");
  auto down = DefaultPrinter();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().Message(),
            "lpstat -d: estado de salida 1: lpstat: Scheduler is not running.");

  auto missing = DefaultPrinter(DiscoveryOptions{"lpstat-not-installed"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "lpstat -d: no se encontró el programa lpstat-not-installed");

  tools.Write("lpstat", "echo 'something unexpected'");
  EXPECT_FALSE(DefaultPrinter());
}

TEST(DefaultPrinter, AHangingLpstatIsCutAtTheLimit) {
  FakeTools tools;
  tools.Write("lpstat", "sleep 30");
  auto start = std::chrono::steady_clock::now();
  auto r = DefaultPrinter(DiscoveryOptions{"lpstat", 300ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "lpstat -d: sin respuesta tras 300ms");
}

TEST(ListPrinters, USBThenDefaultThenByNameWithTheKindsFromTheDeviceURIs) {
  FakeTools tools;
  WriteLpstat(tools, "system default destination: Oficina\n",
              "device for zeta: file:///dev/null\n"
              "device for Beta: ipp://10.0.0.5/ipp/print\n"
              "device for alfa: socket://10.0.0.9:9100\n"
              "device for Oficina: lpd://10.0.0.7/queue\n"
              "device for Termica: usb://EPSON/TM-T20II?serial=X1\n"
              "device for Compartida: smb://caja:secreto@servidor/cola\n");
  std::vector<PrinterInfo> got = ListPrinters();
  std::vector<std::string> names;
  for (const auto& p : got) names.push_back(p.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Termica", "Oficina", "alfa", "Beta", "Compartida", "zeta"}));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[0].is_usb);
  EXPECT_FALSE(got[0].is_network);
  EXPECT_TRUE(got[1].is_default);
  EXPECT_TRUE(got[1].is_network);
  EXPECT_TRUE(got[2].is_network);
  EXPECT_FALSE(got[5].is_network);
  EXPECT_FALSE(got[5].is_usb);
  // The settings screen shows the port: a password in a device URI never reaches it.
  EXPECT_EQ(got[4].port_name, "smb://servidor/cola");
  EXPECT_EQ(got[0].port_name, "usb://EPSON/TM-T20II?serial=X1");
}

TEST(ListPrinters, MarksPausedAndRejectingQueues) {
  FakeTools tools;
  tools.Write("lpstat",
              "case \"$1\" in\n"
              "  -d) echo 'system default destination: Caja';;\n"
              "  -v) printf 'device for Caja: usb://A/B\\ndevice for Cocina: socket://10.0.0.2\\n"
              "device for Barra: socket://10.0.0.3\\n';;\n"
              "  -p) printf 'printer Caja is idle.  enabled since x\\n"
              "printer Cocina disabled since x -\\n\\treason unknown\\n"
              "printer Barra now printing Barra-3.  enabled since x\\n';;\n"
              "  -a) printf 'Caja accepting requests since x\\nCocina accepting requests since x\\n"
              "Barra not accepting requests since x -\\n\\tRejecting Jobs\\n';;\n"
              "esac");
  std::vector<PrinterInfo> got = ListPrinters();
  ASSERT_EQ(got.size(), 3u);
  std::map<std::string, std::pair<bool, bool>> marks;
  for (const auto& p : got) marks[p.name] = {p.is_paused, p.is_rejecting};
  EXPECT_EQ(marks["Caja"], std::make_pair(false, false));
  EXPECT_EQ(marks["Cocina"], std::make_pair(true, false));
  EXPECT_EQ(marks["Barra"], std::make_pair(false, true));
}

TEST(ListPrinters, FallsBackToTheDefaultPrinterAloneOrNothing) {
  FakeTools tools;
  // No queues: lpstat -v fails, the default printer (if any) is listed alone.
  tools.Write("lpstat",
              "case \"$1\" in -d) echo 'system default destination: Caja';; "
              "*) echo 'lpstat: No destinations added.' >&2; exit 1;; esac");
  auto alone = ListPrinters();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].name, "Caja");
  EXPECT_TRUE(alone[0].is_default);
  EXPECT_EQ(alone[0].port_name, "");

  WriteLpstat(tools, "no system default destination\n", "");
  EXPECT_TRUE(ListPrinters().empty());

  // A hanging lpstat is cut and the fallback taken, also cut.
  tools.Write("lpstat", "sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ListPrinters(DiscoveryOptions{"lpstat", 200ms}).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  EXPECT_TRUE(ListPrinters(DiscoveryOptions{"lpstat-not-installed"}).empty());
}

TEST(ListPrinters, CredentialsAreRemovedOnlyFromTheAuthority) {
  const std::pair<std::string, std::string> cases[] = {
      {"ipp://user:pw@host:631/printers/a", "ipp://host:631/printers/a"},
      {"socket://10.0.0.9:9100", "socket://10.0.0.9:9100"},
      {"usb://Maker/Model?serial=a@b", "usb://Maker/Model?serial=a@b"},
      {"parallel:/dev/lp0", "parallel:/dev/lp0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(WithoutCredentials(in), want) << in;
}

}  // namespace
}  // namespace pos::printing
