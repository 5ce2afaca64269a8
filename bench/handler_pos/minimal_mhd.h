#pragma once
// The smallest libmicrohttpd program that serves the trivial route's bytes, in the till's
// threading mode: what the library itself costs per request, next to the till's own front.
struct MHD_Daemon;

namespace pos::bench {

class MinimalMHD {
 public:
  MinimalMHD();  // on a free loopback port
  ~MinimalMHD();
  MinimalMHD(const MinimalMHD&) = delete;
  MinimalMHD& operator=(const MinimalMHD&) = delete;
  int port() const { return port_; }

 private:
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace pos::bench
