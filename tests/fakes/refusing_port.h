#pragma once
// A loopback port that refuses every connection, for tests of a peer that is down: a TCP socket
// bound to a free port of 127.0.0.1 and never listening, so a connection there is refused at
// once, and no other program can take the port while this object holds it (unlike a port that
// merely happens to be closed, such as 1).
#include <string>

namespace pos::fakes {

class RefusingPort {
 public:
  RefusingPort();  // aborts the test program when no port binds
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string BaseURL() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace pos::fakes
