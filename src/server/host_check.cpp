/*
 * Reduces a Host header to a bare name or address and checks it against the names this machine
 * goes by. HostAllowList::Allows parses the header, lets loopback through without the lock, then
 * searches a cached list under mu_; a miss may rebuild that list from the identity source and
 * search once more. Both sides of the comparison are first put in one form, lower case for names
 * and inet_ntop text for addresses, so a plain string match is enough.
 */
#include "server/host_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"

namespace pos::server {

namespace {

// Limits how often unknown names can trigger the interface scan: within this time of the last
// refresh a miss is refused from the cached list.
constexpr auto kRefreshEvery = std::chrono::seconds(5);

// The canonical text of an IP address, or nullopt for a name.
std::optional<std::string> CanonicalAddress(const std::string& host) {
  char buf[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, buf, sizeof buf) ? std::optional<std::string>(buf)
                                                    : std::nullopt;
  }
  std::string h = host.substr(0, host.find('%'));  // a zone of a link-local address
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    return inet_ntop(AF_INET6, &v6, buf, sizeof buf) ? std::optional<std::string>(buf)
                                                     : std::nullopt;
  }
  return std::nullopt;
}

// Addresses are compared in canonical form, so 0:0:0:0:0:0:0:1 counts as ::1; the last prefix
// covers IPv4 loopback written as a mapped IPv6 address.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  auto addr = CanonicalAddress(host);
  if (!addr) return false;
  return *addr == "::1" || addr->rfind("127.", 0) == 0 || addr->rfind("::ffff:127.", 0) == 0;
}

bool IsWildcard(const std::string& host) {
  auto addr = CanonicalAddress(host);
  return host.empty() || (addr && (*addr == "0.0.0.0" || *addr == "::"));
}

}  // namespace

std::optional<std::string> HostOfHeader(std::string_view h) {
  while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
  std::string_view host = h;
  std::string_view port;
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = h.substr(1, close - 1);
    std::string_view rest = h.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    size_t colon = h.find(':');
    if (colon != std::string_view::npos) {
      // A second colon outside brackets means a bare IPv6 address, whose port could not be told
      // apart from its last group.
      if (h.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
      host = h.substr(0, colon);
      port = h.substr(colon + 1);
    }
  }
  // An empty port passes, as in "caja:", since the port is only checked for its shape and then
  // dropped.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      port.size() > 5) {
    return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == ':' || c == '%' || c == '_';
    if (!ok) return std::nullopt;
  }
  std::string out = text::AsciiLower(host);
  if (out.size() > 1 && out.back() == '.') out.pop_back();
  return out;
}

MachineIdentity CurrentMachine() {
  MachineIdentity m;
  char name[256] = {};
  // One byte less than the buffer, so the zeroed last byte ends the name even when gethostname
  // cuts it.
  if (gethostname(name, sizeof name - 1) == 0) m.name = name;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // Interfaces without an address are listed with a null ifa_addr.
      if (!a->ifa_addr) continue;
      char buf[INET6_ADDRSTRLEN] = {};
      if (a->ifa_addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
      } else if (a->ifa_addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf,
                  sizeof buf);
      } else {
        continue;
      }
      m.addresses.emplace_back(buf);
    }
    freeifaddrs(list);
  }
  return m;
}

HostAllowList::HostAllowList(std::string configured, Source source)
    : configured_(HostOfHeader(configured).value_or("")), source_(std::move(source)) {
  std::lock_guard lock(mu_);
  Refresh();
}

void HostAllowList::Refresh() const {
  names_.clear();
  if (!IsWildcard(configured_)) {
    names_.push_back(CanonicalAddress(configured_).value_or(configured_));
  }
  MachineIdentity m = source_ ? source_() : MachineIdentity{};
  std::string name = text::AsciiLower(m.name);
  if (!name.empty()) {
    // A machine named caja.tienda.lan adds four names: caja.tienda.lan, caja.tienda.lan.local,
    // caja and caja.local.
    names_.push_back(name);
    names_.push_back(name + ".local");
    // A fully qualified machine name is also reached by its first label.
    size_t dot = name.find('.');
    if (dot != std::string::npos && dot > 0) {
      names_.push_back(name.substr(0, dot));
      names_.push_back(name.substr(0, dot) + ".local");
    }
  }
  for (const auto& a : m.addresses) {
    if (auto c = CanonicalAddress(a)) names_.push_back(*c);
  }
  refreshed_ = std::chrono::steady_clock::now();
}

bool HostAllowList::Known(const std::string& host) const {
  std::string key = CanonicalAddress(host).value_or(host);
  return std::find(names_.begin(), names_.end(), key) != names_.end();
}

bool HostAllowList::Allows(std::string_view host_header) const {
  if (host_header.empty()) return true;
  auto host = HostOfHeader(host_header);
  if (!host) return false;
  if (IsLoopback(*host)) return true;
  // Held through the refresh as well, so requests arriving meanwhile wait for the new list instead
  // of reading a half-built one.
  std::lock_guard lock(mu_);
  if (Known(*host)) return true;
  if (std::chrono::steady_clock::now() - refreshed_ < kRefreshEvery) return false;
  Refresh();
  return Known(*host);
}

}  // namespace pos::server
