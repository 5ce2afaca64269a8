/*
 * Reads products and price lists from the ERP over HTTP. Each public listing first makes sure
 * there is a session, then sends GET requests that carry its cookies; the login goes to the v2
 * address, the listings to v1. Products arrive in server pages: FetchPage decodes one, and NextURL
 * turns its link into the next address until the caller has enough. ProductsPage leaves the
 * skipping to the server, whereas Search must filter and count matches here. The session is the
 * state shared between calls, and `mu_` guards it.
 */
#include "erp/products_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "config/config.h"
#include "erp/service_layer.h"

namespace pos::sapproducts {
namespace {

// Applies to each request by itself, the login included, so a listing that spans several pages can
// take longer in total.
constexpr std::chrono::seconds kExchangeLimit{30};

std::string DefaultURL(std::string_view version) {
  std::string host = config::DefaultSAPHost();
  if (host.empty()) host = "localhost";
  return fmt::format("https://{}:50000/b1s/{}/", host, version);
}

// The texts are built once and live until the program ends, so the returned reference stays valid.
const erp::LoginTexts& ProductLoginTexts() {
  static const erp::LoginTexts texts{
      "error creando la petición de login", "error en la petición de login",
      "error leyendo la respuesta de login", "error al parsear la respuesta de login",
      [](int status, std::string_view body) {
        return fmt::format("error de login: {} - {}", status, body);
      }};
  return texts;
}

// A member that is present and not null must have the wanted type.
Status ReadInteger(const json::Value& object, const char* key, int64_t& out) {
  const json::Value* v = json::FindKey(object, key);
  // An absent or null member leaves `out` as it was, so the default set by the caller's struct
  // stands.
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_number_integer()) return Fail(fmt::format("{}: se esperaba un entero", key));
  out = v->get<int64_t>();
  return Ok();
}

Status ReadNumber(const json::Value& object, const char* key, double& out) {
  const json::Value* v = json::FindKey(object, key);
  if (v == nullptr || v->is_null()) return Ok();
  if (!v->is_number()) return Fail(fmt::format("{}: se esperaba un número", key));
  out = v->get<double>();
  return Ok();
}

// The list member `key`: none when absent or null.
Result<const json::Value*> ReadList(const json::Value& object, const char* key) {
  // The answer has three cases: a failure for a wrong type, a null pointer for no list, and
  // otherwise a pointer into `object`, which must outlive it. Callers test the result first and
  // the pointer second.
  const json::Value* v = json::FindKey(object, key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_array()) return Fail(fmt::format("{}: se esperaba una lista", key));
  return v;
}

Result<json::Value> ParseObject(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed) return Fail(parsed.error());
  if (!parsed->is_object()) return Fail("la respuesta no es un objeto JSON");
  return std::move(*parsed);
}

// One member of the wrong type fails the whole item, and through FetchPage the whole page, rather
// than giving a product with gaps.
Result<Product> DecodeItem(const json::Value& entry, int64_t wanted) {
  if (!entry.is_object()) return Fail("value: se esperaba un objeto");
  Product p;
  if (auto st = json::ReadString(entry, "ItemCode", p.item_code, "ItemCode"); !st)
    return Fail(st.error());
  if (auto st = json::ReadString(entry, "ItemName", p.item_name, "ItemName"); !st)
    return Fail(st.error());
  if (auto st = json::ReadString(entry, "SalesItem", p.sales_item, "SalesItem"); !st)
    return Fail(st.error());
  std::vector<ItemPrice> prices;
  auto list = ReadList(entry, "ItemPrices");
  if (!list) return Fail(list.error());
  if (*list != nullptr) {
    for (const json::Value& e : **list) {
      if (!e.is_object()) return Fail("ItemPrices: se esperaba un objeto");
      ItemPrice ip;
      if (auto st = ReadNumber(e, "Price", ip.price); !st) return Fail(st.error());
      if (auto st = ReadInteger(e, "PriceList", ip.price_list); !st) return Fail(st.error());
      if (auto st = json::ReadString(e, "Currency", ip.currency, "Currency"); !st)
        return Fail(st.error());
      prices.push_back(std::move(ip));
    }
  }
  // The full price list is needed only until here; the product keeps the single price chosen for
  // `wanted`.
  SelectItemPrice(p, prices, wanted);
  return p;
}

std::string FirstNextLink(const json::Value& answer) {
  // OData versions spell this member differently. An empty or non-text value does not end the
  // search, so a later spelling can still supply the link.
  for (const char* key : {"@odata.nextLink", "__next", "odata.nextLink"}) {
    auto it = answer.find(key);
    if (it != answer.end() && it->is_string() && !it->get<std::string>().empty()) {
      return it->get<std::string>();
    }
  }
  return {};
}

// `needle` must be in lower case already, since only the product's texts are lowered here; Search
// prepares it once for all pages.
bool Matches(const Product& p, const std::string& needle) {
  return text::Contains(text::ToLower(p.item_code), needle) ||
         text::Contains(text::ToLower(p.item_name), needle);
}

}  // namespace

// Take list 1 at 1000 and list 2 at 900. Wanted 2 gives 900 from list 2; wanted 0 gives the first
// entry, 1000 from list 1; wanted 5 gives price 0 and no currency, yet still names list 5.
void SelectItemPrice(Product& product, const std::vector<ItemPrice>& prices, int64_t wanted) {
  // The fields are reset first so that a product without prices, or without the wanted list, keeps
  // nothing from before.
  product.price = 0;
  product.price_list = 0;
  product.currency.clear();
  if (prices.empty()) return;
  if (wanted <= 0) {
    product.price = prices.front().price;
    product.price_list = prices.front().price_list;
    product.currency = prices.front().currency;
    return;
  }
  product.price_list = wanted;
  for (const ItemPrice& p : prices) {
    if (p.price_list == wanted) {
      product.price = p.price;
      product.currency = p.currency;
      return;
    }
  }
}

std::string DefaultV1URL() {
  return DefaultURL("v1");
}

std::string DefaultV2URL() {
  return DefaultURL("v2");
}

// Paths are appended directly to both addresses, hence the trailing slash. An empty address takes
// the default one, and a null `http` is replaced by a default client, so `http_` can be
// dereferenced without a check.
Client::Client(std::string v1_url, std::string v2_url, std::string company_db,
               std::string user_name, std::string password,
               std::shared_ptr<const httpclient::Client> http)
    : v1_(erp::EnsureTrailingSlash(v1_url.empty() ? DefaultV1URL() : std::move(v1_url))),
      v2_(erp::EnsureTrailingSlash(v2_url.empty() ? DefaultV2URL() : std::move(v2_url))),
      company_db_(std::move(company_db)),
      user_name_(std::move(user_name)),
      password_(std::move(password)),
      http_(http ? std::move(http) : std::make_shared<const httpclient::Client>()) {}

// Returns a copy made under the lock, because a login on another thread may replace the session
// right afterwards.
std::string Client::SessionID() const {
  std::lock_guard lock(mu_);
  return session_.id;
}

std::string Client::SessionCookies() const {
  std::lock_guard lock(mu_);
  return session_.cookie;
}

Status Client::Login(const erp::CallContext& ctx) {
  erp::LoginRequest req{v2_ + "Login", company_db_, user_name_, password_, kExchangeLimit};
  auto session = erp::Login(*http_, ctx, req, ProductLoginTexts());
  if (!session) return Fail(session.error());
  // The lock is taken only to swap the session in, not during the exchange, so threads reading the
  // session do not wait for the network.
  std::lock_guard lock(mu_);
  session_ = std::move(*session);
  return Ok();
}

Status Client::EnsureSession(const erp::CallContext& ctx) {
  // A session once obtained is used again by later calls; only an empty identifier leads to a
  // login.
  if (!SessionID().empty()) return Ok();
  return Login(ctx);
}

httpclient::Request Client::Get(std::string url) const {
  httpclient::Request req;
  req.method = "GET";
  req.url = std::move(url);
  req.headers.push_back({"Content-Type", "application/json"});
  // The cookies are read when the request is built, so EnsureSession has to come before Get.
  req.headers.push_back({"Cookie", SessionCookies()});
  req.timeout = kExchangeLimit;
  return req;
}

std::string Client::ItemsURL(std::string_view sales_filter, int64_t skip) const {
  std::vector<std::pair<std::string, std::string>> params;
  // Any filter value other than "sales" and "not_sales" adds no condition and lists both kinds.
  if (sales_filter == "sales") params.emplace_back("$filter", "SalesItem eq 'tYES'");
  if (sales_filter == "not_sales") params.emplace_back("$filter", "SalesItem eq 'tNO'");
  params.emplace_back("$select", kItemFields);
  if (skip > 0) params.emplace_back("$skip", std::to_string(skip));
  std::sort(params.begin(), params.end());
  std::string url = v1_ + "Items?";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) url += '&';
    url += erp::ODataParameter(params[i].first, params[i].second);
  }
  return url;
}

Result<std::string> Client::NextURL(std::string_view link) const {
  // An empty address is the normal end of the list, and the paging loops stop on it.
  if (link.empty()) return std::string();
  std::string url;
  if (text::HasPrefix(link, "http://") || text::HasPrefix(link, "https://")) {
    url = std::string(link);
  } else if (text::HasPrefix(link, "/")) {
    // The base is checked first because the code below counts on finding "://" in it.
    auto base = erp::OriginOf(v1_);
    if (!base) return Fail("enlace de página siguiente con URL base inválida");
    size_t sep = v1_.find("://");
    std::string_view rest = std::string_view(v1_).substr(sep + 3);
    url = v1_.substr(0, sep + 3) + std::string(rest.substr(0, rest.find_first_of("/?#"))) +
          std::string(link);
  } else {
    url = v1_ + std::string(link);
  }
  // Requests carry the session cookies, so a link is followed only when it has the same origin as
  // the v1 address.
  auto base = erp::OriginOf(v1_);
  auto target = erp::OriginOf(url);
  if (!base || !target || !(*base == *target)) {
    return Fail("enlace de página siguiente fuera del servidor SAP: " + erp::QuotedBody(link));
  }
  return url;
}

Result<Client::AnswerPage> Client::FetchPage(const erp::CallContext& ctx, const std::string& url,
                                             int64_t price_list) const {
  auto res = erp::Exchange(*http_, ctx, Get(url));
  if (!res) {
    // The class of the failure only selects the leading text; the underlying error is passed along
    // as the cause.
    switch (erp::Classify(res.error())) {
      case erp::ExchangeFailure::kBuild:
        return Fail("error creando la petición", res.error());
      case erp::ExchangeFailure::kRead:
        return Fail("error leyendo la respuesta", res.error());
      case erp::ExchangeFailure::kTransport:
        return Fail("error en la petición", res.error());
    }
  }
  if (res->status != 200) {
    return Fail(
        fmt::format("error en la solicitud: {} - {}", res->status, erp::QuotedBody(res->body)));
  }
  auto answer = ParseObject(res->body);
  if (!answer) return Fail("error parseando la respuesta", answer.error());
  AnswerPage page;
  auto values = ReadList(*answer, "value");
  if (!values) return Fail("error parseando la respuesta", values.error());
  // An answer without "value" is an empty page and not an error, and its link is still followed.
  if (*values != nullptr) {
    page.products.reserve((*values)->size());
    for (const json::Value& entry : **values) {
      auto p = DecodeItem(entry, price_list);
      if (!p) return Fail("error parseando la respuesta", p.error());
      page.products.push_back(std::move(*p));
    }
  }
  page.next_link = FirstNextLink(*answer);
  return page;
}

Result<ItemsPage> Client::ProductsPage(const erp::CallContext& ctx, int page, int page_size,
                                       std::string_view sales_filter, std::string_view search,
                                       int64_t price_list) {
  if (auto st = EnsureSession(ctx); !st) return Fail(st.error());
  // The numbers are brought into range before the skip is computed; page 0 would otherwise give a
  // negative one.
  if (page <= 0) page = 1;
  if (page_size <= 0) page_size = kDefaultPageSize;
  if (page_size > kLargestPageSize) page_size = kLargestPageSize;
  // A text search cannot use the server's skip, which would also count products that do not match.
  if (!text::TrimSpace(search).empty()) {
    return Search(ctx, page, page_size, sales_filter, search, price_list);
  }

  ItemsPage out;
  const size_t wanted = static_cast<size_t>(page_size);
  // Page 3 of 50 skips 100 products. The cast comes before the multiplication so that a high page
  // number does not overflow an int.
  std::string url = ItemsURL(sales_filter, static_cast<int64_t>(page - 1) * page_size);
  bool left_over = false;
  bool has_next = false;
  // A link back to the page just read, or an endless run of empty pages, must not loop.
  for (int pages = 0; !url.empty() && out.products.size() < wanted && pages < kMostSearchPages;
       ++pages) {
    auto answer = FetchPage(ctx, url, price_list);
    if (!answer) return Fail(answer.error());
    has_next = !answer->next_link.empty();
    // With 50 wanted, 40 collected and 20 in this answer, `need` is 10: ten are taken, and the ten
    // left behind prove that there is more.
    const size_t need = wanted - out.products.size();
    if (answer->products.size() > need) {
      out.products.insert(out.products.end(), std::make_move_iterator(answer->products.begin()),
                          std::make_move_iterator(answer->products.begin() + need));
      left_over = true;
      break;
    }
    out.products.insert(out.products.end(), std::make_move_iterator(answer->products.begin()),
                        std::make_move_iterator(answer->products.end()));
    // Leaving before NextURL means that a full page is not lost to an error in a link nobody is
    // going to follow.
    if (out.products.size() >= wanted) break;
    auto next = NextURL(answer->next_link);
    if (!next) return Fail(next.error());
    if (*next == url) break;
    url = std::move(*next);
  }
  out.more = left_over || has_next;
  return out;
}

Result<ItemsPage> Client::Search(const erp::CallContext& ctx, int page, int page_size,
                                 std::string_view sales_filter, std::string_view search,
                                 int64_t price_list) {
  const std::string needle = text::ToLower(text::TrimSpace(search));
  // Here the skip counts matching products, so each search page reads the list from its beginning
  // again.
  const int64_t skip = static_cast<int64_t>(page - 1) * page_size;
  const size_t wanted = static_cast<size_t>(page_size);
  ItemsPage out;
  int64_t seen = 0;
  std::string url = ItemsURL(sales_filter, 0);
  for (int pages = 0; !url.empty() && pages < kMostSearchPages; ++pages) {
    auto answer = FetchPage(ctx, url, price_list);
    if (!answer) return Fail(answer.error());
    for (Product& p : answer->products) {
      if (!Matches(p, needle)) continue;
      // For page 2 of 20, the first 20 matches are only counted, the next 20 are kept, and the
      // 41st sets `more` and ends the search.
      if (seen < skip) {
        ++seen;
        continue;
      }
      if (out.products.size() >= wanted) {
        out.more = true;
        return out;
      }
      out.products.push_back(std::move(p));
      ++seen;
    }
    auto next = NextURL(answer->next_link);
    if (!next) return Fail(next.error());
    if (*next == url) break;
    url = std::move(*next);
  }
  return out;
}

Result<std::vector<Product>> Client::ProductsAll(const erp::CallContext& ctx,
                                                 std::string_view sales_filter, int64_t price_list,
                                                 int64_t limit) {
  if (auto st = EnsureSession(ctx); !st) return Fail(st.error());
  if (limit <= 0) limit = kDefaultItemLimit;
  std::vector<Product> out;
  out.reserve(512);
  const size_t wanted = static_cast<size_t>(limit);
  std::string url = ItemsURL(sales_filter, 0);
  int64_t pages = 0;
  while (!url.empty() && out.size() < wanted) {
    auto answer = FetchPage(ctx, url, price_list);
    if (!answer) return Fail(answer.error());
    ++pages;
    const size_t room = wanted - out.size();
    // The last server page is cut so that the result never exceeds `limit`.
    if (answer->products.size() > room) {
      out.insert(out.end(), std::make_move_iterator(answer->products.begin()),
                 std::make_move_iterator(answer->products.begin() + room));
      break;
    }
    out.insert(out.end(), std::make_move_iterator(answer->products.begin()),
               std::make_move_iterator(answer->products.end()));
    auto next = NextURL(answer->next_link);
    if (!next) return Fail(next.error());
    // The page count stops a run of empty pages, which would never fill the result: with a limit
    // of 3, the fourth page is the last one read.
    if (*next == url || pages > limit) break;
    url = std::move(*next);
  }
  return out;
}

Result<std::vector<PriceList>> Client::PriceLists(const erp::CallContext& ctx) {
  if (auto st = EnsureSession(ctx); !st) return Fail(st.error());
  auto res = erp::Exchange(*http_, ctx, Get(v1_ + "PriceLists?$select=PriceListNo,PriceListName"));
  if (!res) {
    switch (erp::Classify(res.error())) {
      case erp::ExchangeFailure::kBuild:
        return Fail("error creando la petición de listas de precio", res.error());
      case erp::ExchangeFailure::kRead:
        return Fail("error leyendo listas de precio", res.error());
      case erp::ExchangeFailure::kTransport:
        return Fail("error en la petición de listas de precio", res.error());
    }
  }
  if (res->status != 200) {
    return Fail(fmt::format("error consultando listas de precio: {} - {}", res->status,
                            erp::QuotedBody(res->body)));
  }
  auto answer = ParseObject(res->body);
  if (!answer) return Fail("error parseando listas de precio", answer.error());
  auto values = ReadList(*answer, "value");
  if (!values) return Fail("error parseando listas de precio", values.error());
  std::vector<PriceList> out;
  // No "value" member means an empty result, not a failure.
  if (*values == nullptr) return out;
  for (const json::Value& e : **values) {
    if (!e.is_object())
      return Fail("error parseando listas de precio: value: se esperaba un objeto");
    PriceList pl;
    auto st = ReadInteger(e, "PriceListNo", pl.price_list_no);
    // The name is read only if the number was accepted, so `st` keeps the first failure; a single
    // bad entry fails the whole call.
    if (st) st = json::ReadString(e, "PriceListName", pl.price_list_name, "PriceListName");
    if (!st) return Fail("error parseando listas de precio", st.error());
    out.push_back(std::move(pl));
  }
  return out;
}

}  // namespace pos::sapproducts
