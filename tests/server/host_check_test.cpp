#include "server/host_check.h"

#include <gtest/gtest.h>

namespace pos::server {
namespace {

MachineIdentity Till() {
  return MachineIdentity{"Caja-01", {"127.0.0.1", "192.168.1.20", "fe80::1", "::1"}};
}

TEST(HostAllowList, NamesTheTillGoesByPassOthersAreRefused) {
  HostAllowList hosts("pos.tienda.lan", Till);
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"pos.tienda.lan", true},
      {"POS.Tienda.LAN:8080", true},
      {"pos.tienda.lan.", true},
      {"localhost", true},
      {"localhost:8080", true},
      {"127.0.0.1:8080", true},
      {"127.0.0.2", true},
      {"[::1]:8080", true},
      {"[::1]", true},
      {"caja-01", true},
      {"caja-01.local:8080", true},
      {"192.168.1.20", true},
      {"192.168.1.20:8080", true},
      {"[fe80::1]:8080", true},
      {"[fe80:0::1]", true},
      {"", true},  // HTTP/1.0 without Host
      {"evil.example", false},
      {"evil.example:8080", false},
      {"caja-01.evil.example", false},
      {"localhost.evil.example", false},
      {"192.168.1.21", false},
      {"0.0.0.0:8080", false},
      {"[::1", false},
      {"::1", false},  // an IPv6 literal without brackets is ambiguous with a port
      {"pos.tienda.lan:80a", false},
      {"a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hosts.Allows(c.host), c.allowed) << c.host;
  }
}

TEST(HostAllowList, AWildcardListenAddressAddsNothingAndAFullNameAddsItsFirstLabel) {
  HostAllowList hosts("0.0.0.0", [] { return MachineIdentity{"caja.tienda.lan", {}}; });
  EXPECT_FALSE(hosts.Allows("0.0.0.0"));
  EXPECT_TRUE(hosts.Allows("caja.tienda.lan"));
  EXPECT_TRUE(hosts.Allows("caja"));
  EXPECT_TRUE(hosts.Allows("caja.local"));
  EXPECT_FALSE(hosts.Allows("tienda.lan"));
}

TEST(HostAllowList, TheRealMachineReachesItself) {
  HostAllowList hosts("", CurrentMachine);
  MachineIdentity me = CurrentMachine();
  ASSERT_FALSE(me.name.empty());
  EXPECT_TRUE(hosts.Allows(me.name));
  EXPECT_TRUE(hosts.Allows(me.name + ".local:8080"));
  for (const auto& a : me.addresses) {
    std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
    EXPECT_TRUE(hosts.Allows(host + ":8080")) << a;
  }
  EXPECT_FALSE(hosts.Allows("evil.example"));
}

TEST(HostOfHeader, StripsPortAndBrackets) {
  EXPECT_EQ(HostOfHeader("Example.COM:80"), "example.com");
  EXPECT_EQ(HostOfHeader("[::1]:80"), "::1");
  EXPECT_EQ(HostOfHeader(" 10.0.0.1 "), "10.0.0.1");
  EXPECT_EQ(HostOfHeader(":80"), std::nullopt);
  EXPECT_EQ(HostOfHeader("[::1]x"), std::nullopt);
  EXPECT_EQ(HostOfHeader("host:123456"), std::nullopt);
}

}  // namespace
}  // namespace pos::server
