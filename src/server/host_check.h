#pragma once
// Which names a request's Host header may give. A page on another site that points its own
// name at this machine (DNS rebinding) sends that name as Host; refusing names the till does
// not go by keeps such pages out while a tablet on the shop's network still reaches the till
// by its name or address. Thread-safe.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos::server {

// The host part of a Host header: port and IPv6 brackets removed, lower-cased, without a
// trailing dot; nullopt when it is malformed.
std::optional<std::string> HostOfHeader(std::string_view host_header);

struct MachineIdentity {
  std::string name;                    // gethostname()
  std::vector<std::string> addresses;  // every interface address, in inet_ntop form
};
MachineIdentity CurrentMachine();

class HostAllowList {
 public:
  using Source = std::function<MachineIdentity()>;
  // `configured`: the host the server listens on (a wildcard address adds nothing).
  explicit HostAllowList(std::string configured, Source source = CurrentMachine);

  // True for the configured host, loopback names and addresses, the machine's name with or
  // without ".local", and its addresses. An empty header (HTTP/1.0) passes. Addresses learnt
  // by DHCP change: a name not found re-reads the machine at most every few seconds.
  bool Allows(std::string_view host_header) const;

 private:
  bool Known(const std::string& host) const;  // mu_ held
  void Refresh() const;                       // mu_ held

  std::string configured_;
  Source source_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  mutable std::vector<std::string> names_;
  mutable std::chrono::steady_clock::time_point refreshed_{};
};

}  // namespace pos::server
