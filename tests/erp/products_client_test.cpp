// The ERP products client against a Service Layer on 127.0.0.1: the login and its session,
// the exact Items query, paging over the ERP's own page size, next links (only to the base's
// own origin), price selection and the failure texts.
#include "erp/products_client.h"

#include <gtest/gtest.h>

#include "fakes/fake_service_layer.h"

namespace pos::sapproducts {
namespace {

using fakes::FakeServiceLayer;

// Items get zero-padded codes, so a test can read an item's offset from its code: index 40 is
// "IT040". Each has a single CLP price in list 15, equal to 1000 plus its index.
std::vector<FakeServiceLayer::Item> Numbered(int n, bool sales = true) {
  std::vector<FakeServiceLayer::Item> out;
  for (int i = 0; i < n; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "IT%03d", i);
    out.push_back({code, std::string("Producto ") + code, sales, {{15, 1000.0 + i, "CLP"}}});
  }
  return out;
}

class ProductsClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on against a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(erp_.Start()); }
  // An empty v1 means the fake's own address. A client returned here holds no session yet, so its
  // first read costs one login; the tests that count logins depend on that.
  Client NewClient(std::string v1 = "") {
    if (v1.empty()) v1 = erp_.V1URL();
    return Client(v1, erp_.V2URL(), "SBO_TEST", "manager", "secreto");
  }
  // This looks only at the fixture's server. A test that starts a server of its own has to ask
  // that one instead.
  std::vector<fakes::SeenRequest> ItemRequests() const { return erp_.RequestsTo("/b1s/v1/Items"); }
  static std::vector<std::string> Codes(const std::vector<Product>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.item_code);
    return out;
  }

  erp::CallContext ctx_;
  FakeServiceLayer erp_;
};

TEST_F(ProductsClientTest, LogsInOnceAndAsksForTheExactlyEncodedItemsQuery) {
  erp_.SetItems(Numbered(60));
  // The URLs compared below are the base followed directly by "Items", so the constructor has to
  // supply the missing slash.
  Client c = NewClient(erp_.BaseURL() + "/b1s/v1");  // no final slash
  EXPECT_EQ(c.V1URL(), erp_.V1URL());
  // System options with a literal "$"; values form-encoded.
  const std::string query =
      "Items?$filter=SalesItem+eq+%27tYES%27&$select=ItemCode%2CItemName%2CSalesItem%2C"
      "ItemPrices&$skip=40";
  EXPECT_EQ(c.ItemsURL("sales", 40), erp_.V1URL() + query);
  // "all" drops the filter and a skip of 0 drops $skip, leaving only the $select option.
  EXPECT_EQ(c.ItemsURL("all", 0),
            erp_.V1URL() + "Items?$select=ItemCode%2CItemName%2CSalesItem%2CItemPrices");
  // "Items?" is six characters long, so this position also proves that the filter is the first
  // option after the question mark.
  EXPECT_EQ(c.ItemsURL("not_sales", 0).find("$filter=SalesItem+eq+%27tNO%27&"),
            erp_.V1URL().size() + 6);

  // Page 3 of 20 starts at (3 - 1) * 20 = 40, the skip in the query above. With 60 items it holds
  // IT040 to IT059: a full page with nothing after it, so a full page alone must not set more.
  auto page = c.ProductsPage(ctx_, 3, 20, "sales", "", 15);
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->products.size(), 20u);
  EXPECT_EQ(page->products.front().item_code, "IT040");
  EXPECT_FALSE(page->more);
  // A second read on the same client has to reuse the session, which is why one login is expected
  // below beside two Items requests.
  auto second = c.ProductsPage(ctx_, 1, 20, "sales", "", 15);
  ASSERT_TRUE(second);

  auto logins = erp_.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].path, "/b1s/v2/Login");
  EXPECT_EQ(logins[0].body,
            R"({"CompanyDB":"SBO_TEST","Password":"secreto","UserName":"manager"})");
  EXPECT_EQ(logins[0].Header("Content-Type"), "application/json");
  auto items = ItemRequests();
  ASSERT_EQ(items.size(), 2u);
  // The first request was the one for page 3, so the query on the wire must be the same text that
  // ItemsURL returned.
  EXPECT_EQ(items[0].target, "/b1s/v1/" + query);
  EXPECT_EQ(items[0].Header("Cookie"), "B1SESSION=" + c.SessionID() + "; ROUTEID=.node2");
  EXPECT_EQ(items[0].Header("Content-Type"), "application/json");
}

// Behind a load balancer only the node that holds the session knows it: every call carries the
// node's cookie from the login, and the filters reach a server that reads only literal "$".
TEST_F(ProductsClientTest, EveryCallReachesTheSessionsNodeBehindABalancer) {
  erp_.RequireRouteCookie();
  auto items = Numbered(30);
  // Indexes 0, 3, up to 27 are taken off sale: 10 items that are not for sale and 20 that are. The
  // two filters therefore give different counts, and an ignored filter would give 30.
  for (int i = 0; i < 30; i += 3) items[i].sales = false;
  erp_.SetItems(items);
  // With eight items an answer, the 20 for sale arrive as 8, 8 and 4, so the cookie has to go
  // along on the follow-up requests too, not just the first.
  erp_.SetItemsPerAnswer(8);
  Client c = NewClient();
  auto sales = c.ProductsAll(ctx_, "sales", 15, 0);
  ASSERT_TRUE(sales) << sales.error().Message();
  EXPECT_EQ(sales->size(), 20u);  // the filter was applied, over three answers
  auto not_sales = c.ProductsPage(ctx_, 1, 20, "not_sales", "", 15);
  ASSERT_TRUE(not_sales) << not_sales.error().Message();
  EXPECT_EQ(not_sales->products.size(), 10u);
  auto lists = c.PriceLists(ctx_);
  ASSERT_TRUE(lists) << lists.error().Message();
  EXPECT_EQ(lists->size(), 2u);
  EXPECT_EQ(erp_.Logins().size(), 1u);
  for (const auto& r : erp_.Requests()) {
    // The login is what hands out both cookies, so it is the one request that can't be held to
    // them.
    if (r.path.ends_with("/Login")) continue;
    EXPECT_EQ(r.Header("Cookie"), "B1SESSION=" + c.SessionID() + "; ROUTEID=.node2") << r.target;
  }
}

TEST_F(ProductsClientTest, APageLargerThanTheErpsOwnIsGatheredAcrossAnswersAndCut) {
  erp_.SetItems(Numbered(100));
  Client c = NewClient();
  auto page = c.ProductsPage(ctx_, 1, 50, "", "", 15);
  ASSERT_TRUE(page) << page.error().Message();
  // The fake answers 20 items at a time, so 50 wanted items take three requests. They bring 60,
  // the page is cut after IT049, and the surplus shows that there is more.
  EXPECT_EQ(ItemRequests().size(), 3u);
  ASSERT_EQ(page->products.size(), 50u);
  EXPECT_EQ(page->products.back().item_code, "IT049");
  EXPECT_TRUE(page->more);

  // The last answer holds 15, 10 are wanted and there is no next link: still more.
  erp_.SetItems(Numbered(15));
  page = c.ProductsPage(ctx_, 1, 10, "", "", 15);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->products.size(), 10u);
  EXPECT_TRUE(page->more);

  // Page 0 and size 0 are page 1 of 20; a size of 500 is 100.
  erp_.SetItems(Numbered(300));
  page = c.ProductsPage(ctx_, 0, 0, "", "", 15);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->products.size(), 20u);
  EXPECT_EQ(page->products.front().item_code, "IT000");
  page = c.ProductsPage(ctx_, 1, 500, "", "", 15);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->products.size(), 100u);
}

TEST_F(ProductsClientTest, NextLinksAreFollowedOnlyOnTheBasesOwnOrigin) {
  using NL = FakeServiceLayer::NextLink;
  erp_.SetItems(Numbered(45));
  struct Case {
    const char* name;
    NL style;
    size_t want_items;  // 0: the read fails
    size_t want_requests;
  };
  // The 45 items come as 20, 20 and 5, hence three requests when links are followed. A link to
  // itself ends the read with the first 20 items and no error, while a link to another host fails
  // it after the first request.
  for (const Case& k : std::vector<Case>{{"relative", NL::kRelative, 45, 3},
                                         {"leading slash", NL::kRooted, 45, 3},
                                         {"absolute, same origin", NL::kAbsolute, 45, 3},
                                         {"link to itself", NL::kSelf, 20, 1},
                                         {"another host", NL::kOtherOrigin, 0, 1}}) {
    SCOPED_TRACE(k.name);
    // A server per case starts with an empty request log, so the counts of one link style don't
    // run into the next.
    FakeServiceLayer erp;
    ASSERT_TRUE(erp.Start());
    erp.SetItems(Numbered(45));
    erp.SetNextLink(k.style);
    Client c(erp.V1URL(), erp.V2URL(), "SBO_TEST", "manager", "secreto");
    auto all = c.ProductsAll(ctx_, "", 15, 0);
    // The log is copied before the searches below send further requests, so the count covers
    // ProductsAll alone.
    auto items = erp.RequestsTo("/b1s/v1/Items");
    EXPECT_EQ(items.size(), k.want_requests);
    if (k.want_items == 0) {
      // The first 20 items had already arrived, yet the caller gets an error and not a shortened
      // list.
      ASSERT_FALSE(all);
      EXPECT_NE(all.error().Message().find("fuera del servidor SAP"), std::string::npos);
      // The Host header shows which name the client called, so a followed link to localhost would
      // be seen here even if it reached the same server.
      for (const auto& r : items) EXPECT_EQ(r.Header("Host").find("localhost"), std::string::npos);
      // A search stops there too.
      auto found = c.ProductsPage(ctx_, 1, 5, "", "no existe", 15);
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(all) << all.error().Message();
    EXPECT_EQ(all->size(), k.want_items);
    if (k.style == NL::kRooted) {
      // The commas are plain here, while the client's own query writes them as %2C: the link is
      // requested as the ERP wrote it, without encoding it again.
      EXPECT_EQ(items[1].target,
                "/b1s/v1/Items?$select=ItemCode,ItemName,SalesItem,ItemPrices&$skip=20");
    }
    // A search over a self-loop ends as well.
    auto found = c.ProductsPage(ctx_, 1, 5, "", "no existe", 15);
    // Nothing matches, so the page never fills and can't end the search. Only noticing the
    // repeated link does.
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->products.empty());
  }
}

TEST_F(ProductsClientTest, SearchPagesThroughMatchesAcrossAnswers) {
  // The five matches lie in three answers of 20: indexes 3 and 18, then 25, then 41 and 42. Index
  // 25 matches by its code alone, as its name is still "Producto IT025".
  auto items = Numbered(60);
  items[3].name = "Helado de Chocolate";
  items[18].name = "chocolate amargo";
  items[25].code = "CHOCOLATE-1";
  items[41].name = "Barra CHOCOLATE";
  items[42].name = "Chocolate blanco";
  items[59].name = "Cacao";
  erp_.SetItems(items);
  Client c = NewClient();

  // The term is trimmed and compared without regard to case. To report that no more follow, the
  // search must read past its fifth match to the end of the items.
  auto page = c.ProductsPage(ctx_, 1, 5, "", "  Chocolate ", 15);
  ASSERT_TRUE(page);
  EXPECT_EQ(Codes(page->products),
            (std::vector<std::string>{"IT003", "IT018", "CHOCOLATE-1", "IT041", "IT042"}));
  EXPECT_FALSE(page->more);  // the page is exactly full and nothing else matches

  // This adds a sixth match at the very end, and the shorter term still finds the other five.
  items[59].name = "Leche chocolatada";
  erp_.SetItems(items);
  page = c.ProductsPage(ctx_, 1, 5, "", "chocolat", 15);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->more);
  // Page 2 skips five matches, not five items, so it holds just the sixth.
  page = c.ProductsPage(ctx_, 2, 5, "", "chocolat", 15);
  ASSERT_TRUE(page);
  EXPECT_EQ(Codes(page->products), (std::vector<std::string>{"IT059"}));
  EXPECT_FALSE(page->more);
}

TEST_F(ProductsClientTest, PricesComeFromTheWantedList) {
  std::vector<ItemPrice> prices = {{990, 1, "USD"}, {1500, 15, "CLP"}, {1600, 15, "EUR"}};
  struct Case {
    std::vector<ItemPrice> prices;
    int64_t wanted;
    double price;
    int64_t list;
    std::string currency;
  };
  // A wanted list of 0 or less takes the first price. Otherwise the first entry of that list wins,
  // so 15 gives 1500 CLP and not 1600 EUR. A list the item lacks gives price 0 under that list's
  // number, with no fallback to another, and an item without prices reports list 0.
  for (const Case& k : std::vector<Case>{{{}, 15, 0, 0, ""},
                                         {prices, 0, 990, 1, "USD"},
                                         {prices, -1, 990, 1, "USD"},
                                         {prices, 15, 1500, 15, "CLP"},
                                         {prices, 2, 0, 2, ""}}) {
    Product p;
    // The old value must be overwritten even when no price is found, or a product would keep a
    // currency that isn't its own.
    p.currency = "stale";
    SelectItemPrice(p, k.prices, k.wanted);
    EXPECT_EQ(p.price, k.price);
    EXPECT_EQ(p.price_list, k.list);
    EXPECT_EQ(p.currency, k.currency);
  }
  erp_.SetItems(
      {{"A", "Uno", true, {{1, 990, "USD"}, {15, 1500.5, "CLP"}}}, {"B", "Dos", false, {}}});
  Client c = NewClient();
  auto all = c.ProductsAll(ctx_, "", 15, 0);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].price, 1500.5);
  EXPECT_EQ((*all)[0].sales_item, "tYES");
  EXPECT_EQ((*all)[1].price_list, 0);
  EXPECT_EQ((*all)[1].sales_item, "tNO");
  auto lists = c.PriceLists(ctx_);
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->size(), 2u);
  EXPECT_EQ((*lists)[1].price_list_no, 15);
  EXPECT_EQ(erp_.RequestsTo("/b1s/v1/PriceLists")[0].target,
            "/b1s/v1/PriceLists?$select=PriceListNo,PriceListName");
}

TEST_F(ProductsClientTest, FailuresCarryTheirTexts) {
  erp_.SetItems(Numbered(3));
  // A success turns into "ok", so a call that wrongly succeeds shows up as a plain text mismatch.
  // The parameter is generic because the calls return results of different types.
  auto message = [&](auto result) { return result ? std::string("ok") : result.error().Message(); };
  {
    Client bad(erp_.V1URL(), erp_.V2URL(), "SBO_TEST", "manager", "otra");
    EXPECT_EQ(
        message(bad.ProductsAll(ctx_, "", 0, 0)),
        R"(error de login: 401 - {"error":{"code":-304,"message":{"lang":"en-us","value":"Fail to get DB Credentials"}}})");
    EXPECT_TRUE(bad.SessionID().empty());
  }
  // The canned answer serves one request. NewClient has no session, so PriceLists logs in first
  // and uses it up, leaving the next login free for the next canned answer.
  erp_.SetAnswerTimes("/b1s/v2/Login", {200, R"({"Version":"1"})"}, 1);
  EXPECT_EQ(message(NewClient().PriceLists(ctx_)), "SAP no devolvió SessionId");
  erp_.SetAnswerTimes("/b1s/v2/Login", {200, "<html>"}, 1);
  // rfind with position 0 tests for a prefix. Only the start is compared because the parser's own
  // wording follows it.
  EXPECT_EQ(
      message(NewClient().PriceLists(ctx_)).rfind("error al parsear la respuesta de login: ", 0),
      0u);

  Client c = NewClient();
  // Logging in beforehand makes sure that the failures below come from the reads themselves and
  // not from a login.
  ASSERT_TRUE(c.Login(ctx_));
  erp_.SetAnswerTimes("/b1s/v1/Items", {500, std::string(5000, 'x')}, 1);
  std::string m = message(c.ProductsPage(ctx_, 1, 5, "", "", 0));
  EXPECT_EQ(m.rfind("error en la solicitud: 500 - xxx", 0), 0u);
  EXPECT_LE(m.size(), 2100u);  // the body is cut
  // This is 5 MiB of blanks. The error has to come from reading the body, before any parsing is
  // tried.
  erp_.SetAnswerTimes("/b1s/v1/Items", {200, std::string(5 << 20, ' ')}, 1);
  EXPECT_EQ(message(c.ProductsAll(ctx_, "", 0, 0)).rfind("error leyendo la respuesta: ", 0), 0u);
  erp_.SetAnswerTimes("/b1s/v1/Items", {200, "no json"}, 1);
  EXPECT_EQ(message(c.ProductsAll(ctx_, "", 0, 0)).rfind("error parseando la respuesta: ", 0), 0u);
  erp_.SetAnswerTimes("/b1s/v1/PriceLists", {403, "prohibido"}, 1);
  EXPECT_EQ(message(c.PriceLists(ctx_)), "error consultando listas de precio: 403 - prohibido");
  // One entry with text where a number belongs fails the whole list; it is not skipped.
  erp_.SetAnswerTimes("/b1s/v1/PriceLists", {200, R"({"value":[{"PriceListNo":"x"}]})"}, 1);
  EXPECT_EQ(message(c.PriceLists(ctx_)).rfind("error parseando listas de precio: ", 0), 0u);

  // An ended session fails like any other status; no second login is tried.
  erp_.EndSessions();
  EXPECT_EQ(
      message(c.ProductsPage(ctx_, 1, 5, "", "", 0)).rfind("error en la solicitud: 401 - ", 0), 0u);
  EXPECT_EQ(erp_.Logins().size(), 4u);  // the refused one, two canned ones, this client's

  erp_.Stop();
  // With the server down, a new client fails at its login. The client that still holds a session
  // id goes straight to its read, so its error texts name that request instead.
  EXPECT_EQ(
      message(NewClient().ProductsAll(ctx_, "", 0, 0)).rfind("error en la petición de login: ", 0),
      0u);
  EXPECT_EQ(message(c.ProductsAll(ctx_, "", 0, 0)).rfind("error en la petición: ", 0), 0u);
  EXPECT_EQ(message(c.PriceLists(ctx_)).rfind("error en la petición de listas de precio: ", 0), 0u);
}

}  // namespace
}  // namespace pos::sapproducts
