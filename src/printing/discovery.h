#pragma once
// The system's printers as the spooler's `lpstat` reports them: the default destination
// (`lpstat -d`), the installed queues with their device URIs (`lpstat -v`) and each queue's
// state (`lpstat -p`: paused or not; `lpstat -a`: accepting jobs or not). Each question runs
// with a time limit and blocks the calling thread until it is answered or cut.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pos::printing {

struct PrinterInfo {
  std::string name;       // trimmed
  std::string port_name;  // the device URI without any user or password in it
  bool is_default = false;
  bool is_usb = false;
  bool is_network = false;
  bool is_shared = false;  // not reported by lpstat; always false here
  bool is_paused = false;     // jobs wait in the queue until someone resumes it
  bool is_rejecting = false;  // the queue refuses new jobs
};

// What the spooler says of one queue; a queue it does not report is neither.
struct QueueState {
  bool known = false;
  bool paused = false;
  bool rejecting = false;
};

struct DiscoveryOptions {
  std::string lpstat = "lpstat";  // looked up in PATH
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// The default destination's name, "" when the system has none, or an error (lpstat missing,
// failing or cut at the limit).
Result<std::string> DefaultPrinter(const DiscoveryOptions& options = {});

// USB printers first, then the default printer, then by lower-cased name. Never fails: when the
// listing cannot be had or is empty the result is the default printer alone, or nothing.
std::vector<PrinterInfo> ListPrinters(const DiscoveryOptions& options = {});
std::vector<PrinterInfo> FallbackDefaultPrinterList(const DiscoveryOptions& options = {});

// The state of the queue `name` (as the spooler is given it), from the full listings of
// `lpstat -p` and `lpstat -a` (the name is never passed to lpstat). Errors as DefaultPrinter.
Result<QueueState> QueueStateOf(std::string_view name, const DiscoveryOptions& options = {});

// "la impresora X está en pausa" / "la impresora X no acepta trabajos", or "" for a queue
// that takes jobs.
std::string QueueRefusal(std::string_view name, const QueueState& state);

// The parts that read lpstat's output (C locale), apart for tests. ParseDefaultDestination
// gives "" for "no system default destination".
Result<std::string> ParseDefaultDestination(std::string_view out);
std::vector<PrinterInfo> ParseDeviceList(std::string_view out, std::string_view default_name);
void SortPrinters(std::vector<PrinterInfo>& printers);
// Every queue named by `lpstat -p` ("printer NAME disabled since ..." is paused) or by
// `lpstat -a` ("NAME not accepting requests since ..." is rejecting), by name.
std::map<std::string, QueueState> ParseQueueStates(std::string_view printers_out,
                                                   std::string_view accepting_out);
// scheme://user:password@host/... loses "user:password@".
std::string WithoutCredentials(std::string_view uri);

}  // namespace pos::printing
