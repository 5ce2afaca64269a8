// What both ERP clients send back after a login, and how they write OData query options.
#include "erp/service_layer.h"

#include <gtest/gtest.h>

namespace pos::erp {
namespace {

TEST(ServiceLayerCookies, EveryCookieTheLoginSetsGoesBack) {
  struct Case {
    std::string name;
    httpclient::Headers answer;
    std::string want;
  };
  // The id passed as "S1" fills in for a missing B1SESSION and then comes first. Header names
  // match in either case, and attributes after the first semicolon are dropped. A repeated cookie
  // takes its last value but keeps its first place, so ROUTEID stays ahead of B1SESSION.
  const Case cases[] = {
      {"no cookies: the session id alone", {{"Content-Type", "application/json"}}, "B1SESSION=S1"},
      {"session and node",
       {{"Set-Cookie", "B1SESSION=S1; HttpOnly; Path=/b1s"},
        {"Set-Cookie", "ROUTEID=.node2; path=/b1s"}},
       "B1SESSION=S1; ROUTEID=.node2"},
      {"the node's cookie without a session cookie",
       {{"set-cookie", "ROUTEID=.node1; path=/"}},
       "B1SESSION=S1; ROUTEID=.node1"},
      {"the last of one name wins, in arrival order",
       {{"Set-Cookie", "ROUTEID=.node1"},
        {"Set-Cookie", "B1SESSION=S1"},
        {"Set-Cookie", "ROUTEID=.node2; Secure"}},
       "ROUTEID=.node2; B1SESSION=S1"},
      {"malformed pairs are skipped",
       {{"Set-Cookie", "novalue; Path=/"}, {"Set-Cookie", "=x"}, {"Set-Cookie", " A = 1 "}},
       "B1SESSION=S1; A=1"},
  };
  // The row's name is printed on failure, since the loop shares one assertion.
  for (const auto& c : cases) EXPECT_EQ(CookieHeader(c.answer, "S1"), c.want) << c.name;
}

TEST(ServiceLayerOData, SystemOptionsKeepALiteralDollar) {
  struct Case {
    std::string name, value, want;
  };
  // Only a dollar that opens the name stays literal. One inside a name or in a value becomes %24,
  // and spaces become plus signs.
  const Case cases[] = {
      {"$filter", "SalesItem eq 'tYES'", "$filter=SalesItem+eq+%27tYES%27"},
      {"$select", "ItemCode,ItemName", "$select=ItemCode%2CItemName"},
      {"$skip", "20", "$skip=20"},
      {"custom", "a$b", "custom=a%24b"},
      {"x$y", "1", "x%24y=1"},
      {"$", "v", "$=v"},
  };
  for (const auto& c : cases) EXPECT_EQ(ODataParameter(c.name, c.value), c.want) << c.name;
}

}  // namespace
}  // namespace pos::erp
