#include "printing/discovery.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/text.h"
#include "platform/service/process.h"

namespace pos::printing {

namespace {

constexpr std::string_view kDefaultPrefix = "system default destination: ";
constexpr std::string_view kNoDefault = "no system default destination";
constexpr std::string_view kDevicePrefix = "device for ";

std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t end = s.find('\n');
    std::string_view line = s.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

std::string Limit(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

// Output of `lpstat ARG` or an error naming the command and the cause.
Result<std::string> Lpstat(const DiscoveryOptions& options, const std::string& arg) {
  const std::string what = "lpstat " + arg;
  if (platform::FindProgram(options.lpstat).empty()) {
    return Fail(fmt::format("{}: no se encontró el programa {}", what, options.lpstat));
  }
  platform::CommandOptions run;
  run.timeout = options.timeout;
  run.env = {"LC_ALL=C"};  // the texts below are read in English
  auto r = platform::RunCommand({options.lpstat, arg}, run);
  if (!r) return Fail(what, r.error());
  if (r->timed_out)
    return Fail(fmt::format("{}: sin respuesta tras {}", what, Limit(options.timeout)));
  if (r->exit_code != 0) {
    std::string said(text::TrimSpace(r->err.empty() ? r->out : r->err));
    return Fail(fmt::format("{}: estado de salida {}{}{}", what, r->exit_code,
                            said.empty() ? "" : ": ", said));
  }
  return std::move(r->out);
}

std::string Scheme(std::string_view uri) {
  size_t colon = uri.find(':');
  return colon == std::string_view::npos ? "" : text::AsciiLower(uri.substr(0, colon));
}

bool IsNetworkScheme(std::string_view scheme) {
  for (std::string_view s :
       {"socket", "ipp", "ipps", "http", "https", "lpd", "smb", "dnssd", "implicitclass"}) {
    if (scheme == s) return true;
  }
  return false;
}

// The first blank-separated word of `s`.
std::string_view FirstWord(std::string_view s) {
  return s.substr(0, s.find_first_of(" \t"));
}

}  // namespace

Result<std::string> ParseDefaultDestination(std::string_view out) {
  for (std::string_view line : Lines(out)) {
    if (line.starts_with(kDefaultPrefix)) return std::string(line.substr(kDefaultPrefix.size()));
    if (line.starts_with(kNoDefault)) return std::string();
  }
  if (text::TrimSpace(out).empty()) return std::string();
  return Fail(fmt::format("lpstat -d: respuesta no reconocida: {}",
                          text::Quote(text::TrimSpace(out).substr(0, 200))));
}

std::vector<PrinterInfo> ParseDeviceList(std::string_view out, std::string_view default_name) {
  std::vector<PrinterInfo> printers;
  for (std::string_view line : Lines(out)) {
    if (!line.starts_with(kDevicePrefix)) continue;
    line.remove_prefix(kDevicePrefix.size());
    // Queue names hold no blank, ':' or '/', so the first ": " ends the name.
    size_t sep = line.find(": ");
    if (sep == std::string_view::npos) continue;
    PrinterInfo p;
    p.name = text::Trim(line.substr(0, sep));
    if (p.name.empty()) continue;
    std::string uri = text::Trim(line.substr(sep + 2));
    std::string scheme = Scheme(uri);
    p.port_name = WithoutCredentials(uri);
    p.is_usb = scheme == "usb";
    p.is_network = IsNetworkScheme(scheme);
    p.is_default = !default_name.empty() && p.name == text::TrimSpace(default_name);
    printers.push_back(std::move(p));
  }
  return printers;
}

void SortPrinters(std::vector<PrinterInfo>& printers) {
  std::stable_sort(printers.begin(), printers.end(),
                   [](const PrinterInfo& a, const PrinterInfo& b) {
                     if (a.is_usb != b.is_usb) return a.is_usb;
                     if (a.is_default != b.is_default) return a.is_default;
                     return text::ToLower(a.name) < text::ToLower(b.name);
                   });
}

std::string WithoutCredentials(std::string_view uri) {
  size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  size_t host_start = scheme_end + 3;
  size_t authority_end = uri.find_first_of("/?#", host_start);
  std::string_view authority =
      uri.substr(host_start, authority_end == std::string_view::npos ? std::string_view::npos
                                                                     : authority_end - host_start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(uri);
  return std::string(uri.substr(0, host_start)) + std::string(uri.substr(host_start + at + 1));
}

std::map<std::string, QueueState> ParseQueueStates(std::string_view printers_out,
                                                   std::string_view accepting_out) {
  constexpr std::string_view kPrinterPrefix = "printer ";
  std::map<std::string, QueueState> states;
  for (std::string_view line : Lines(printers_out)) {
    if (!line.starts_with(kPrinterPrefix)) continue;  // continuation lines are indented
    line.remove_prefix(kPrinterPrefix.size());
    std::string name(FirstWord(line));
    if (name.empty()) continue;
    std::string_view rest = line.substr(name.size());
    QueueState& s = states[name];
    s.known = true;
    s.paused = rest.starts_with(" disabled");
  }
  for (std::string_view line : Lines(accepting_out)) {
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    std::string name(FirstWord(line));
    std::string_view rest = line.substr(name.size());
    if (!rest.starts_with(" accepting") && !rest.starts_with(" not accepting")) continue;
    QueueState& s = states[name];
    s.known = true;
    s.rejecting = rest.starts_with(" not accepting");
  }
  return states;
}

Result<QueueState> QueueStateOf(std::string_view name, const DiscoveryOptions& options) {
  auto printers = Lpstat(options, "-p");
  if (!printers) return std::unexpected(printers.error());
  auto accepting = Lpstat(options, "-a");
  if (!accepting) return std::unexpected(accepting.error());
  auto states = ParseQueueStates(*printers, *accepting);
  auto it = states.find(std::string(name));
  return it == states.end() ? QueueState{} : it->second;
}

std::string QueueRefusal(std::string_view name, const QueueState& state) {
  if (state.paused) return fmt::format("la impresora {} está en pausa", name);
  if (state.rejecting) return fmt::format("la impresora {} no acepta trabajos", name);
  return "";
}

Result<std::string> DefaultPrinter(const DiscoveryOptions& options) {
  auto out = Lpstat(options, "-d");
  if (!out) return std::unexpected(out.error());
  return ParseDefaultDestination(*out);
}

std::vector<PrinterInfo> FallbackDefaultPrinterList(const DiscoveryOptions& options) {
  auto name = DefaultPrinter(options);
  if (!name || text::TrimSpace(*name).empty()) return {};
  PrinterInfo p;
  p.name = *name;
  p.is_default = true;
  return {p};
}

std::vector<PrinterInfo> ListPrinters(const DiscoveryOptions& options) {
  auto out = Lpstat(options, "-v");
  if (!out) return FallbackDefaultPrinterList(options);
  auto default_name = DefaultPrinter(options);
  std::vector<PrinterInfo> printers =
      ParseDeviceList(*out, default_name ? std::string_view(*default_name) : std::string_view());
  if (printers.empty()) return FallbackDefaultPrinterList(options);
  // Queue states are marks only: a spooler that can't tell leaves the list unmarked.
  auto paused = Lpstat(options, "-p");
  auto accepting = Lpstat(options, "-a");
  if (paused || accepting) {
    auto states = ParseQueueStates(paused ? *paused : "", accepting ? *accepting : "");
    for (PrinterInfo& p : printers) {
      if (auto it = states.find(p.name); it != states.end()) {
        p.is_paused = it->second.paused;
        p.is_rejecting = it->second.rejecting;
      }
    }
  }
  SortPrinters(printers);
  return printers;
}

}  // namespace pos::printing
