/*
 * Imitates a service that needs a login before it gives out items and price lists or accepts
 * invoices. Every route is wrapped by Serve, which checks the session, then looks for an answer
 * set by the test, and only then runs the route's own handler. Login stores the session that
 * HasSession later finds through the request's cookies. The functions that touch shared state lock
 * mu_ themselves, so none of them may be called with it held.
 */
#include "fakes/fake_service_layer.h"

#include <algorithm>

#include "base/json.h"

namespace pos::fakes {
namespace {

void Reply(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::Write(body), "application/json");
}

json::Value SLError(int code, const std::string& text) {
  return json::Value{
      {"error", {{"code", code}, {"message", {{"lang", "en-us"}, {"value", text}}}}}};
}

// The value of cookie `name` in the request's Cookie header ("a=1; b=2"), or empty.
std::string CookieOf(const httplib::Request& req, const std::string& name) {
  const std::string cookie = req.get_header_value("Cookie");
  size_t at = 0;
  while (at < cookie.size()) {
    size_t end = cookie.find(';', at);
    if (end == std::string::npos) end = cookie.size();
    std::string pair = cookie.substr(at, end - at);
    // Drops the space after the semicolon, so that in "B1SESSION=S1-b1; ROUTEID=.node2" the second
    // pair starts with its name. A pair of spaces alone is erased whole.
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// A system option counts only when its name is written with a literal "$", as OData servers
// read it; "%24filter" is an unknown custom option and is ignored.
std::string SystemOption(const httplib::Request& req, const std::string& name) {
  const std::string& target = req.target;
  const size_t q = target.find('?');
  if (q == std::string::npos) return {};
  for (size_t at = q + 1; at < target.size();) {
    size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    // The raw target only decides whether the option counts; the value comes from the parsed
    // parameters, already percent-decoded.
    if (pair.starts_with(name + "=")) return req.get_param_value(name.c_str());
    at = end + 1;
  }
  return {};
}

// Lets a filter sent as "SalesItem+eq+'tYES'" compare equal to the form with spaces.
std::string Spaced(std::string s) {
  std::replace(s.begin(), s.end(), '+', ' ');
  return s;
}

}  // namespace

FakeServiceLayer::FakeServiceLayer(std::string company_db, std::string user, std::string password)
    : company_db_(std::move(company_db)), user_(std::move(user)), password_(std::move(password)) {
  // Login answers under both versions and needs no session, since it is what creates one.
  for (const char* path : {"/b1s/v1/Login", "/b1s/v2/Login"}) {
    http_.Post(path, Serve(false, [this](const httplib::Request& req, httplib::Response& res) {
                 Login(req, res);
               }));
  }
  http_.Get("/b1s/v1/Items", Serve(true, [this](const httplib::Request& req,
                                                httplib::Response& res) { Items(req, res); }));
  http_.Get("/b1s/v1/PriceLists", Serve(true, [](const httplib::Request&, httplib::Response& res) {
              Reply(res, 200,
                    json::Value{{"value",
                                 {{{"PriceListNo", 1}, {"PriceListName", "Lista base"}},
                                  {{"PriceListNo", 15}, {"PriceListName", "Venta público"}}}}});
            }));
  http_.Post("/b1s/v1/Invoices",
             Serve(true, [this](const httplib::Request& req, httplib::Response& res) {
               Invoice(req, res);
             }));
}

// Ends the handlers while mu_, cv_ and the maps still exist; as members declared after http_, they
// would be destroyed before it.
FakeServiceLayer::~FakeServiceLayer() {
  Stop();
}

void FakeServiceLayer::Stop() {
  {
    // Raising the flag under the lock means a delayed answer cannot miss the notification, so
    // stopping the server does not have to wait out the delay.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  http_.Stop();
}

// Refused logins are included, because a request is recorded before its handler runs.
std::vector<SeenRequest> FakeServiceLayer::Logins() const {
  std::vector<SeenRequest> out;
  for (const auto& r : http_.Requests()) {
    if (r.path == "/b1s/v1/Login" || r.path == "/b1s/v2/Login") out.push_back(r);
  }
  return out;
}

void FakeServiceLayer::SetItems(std::vector<Item> items) {
  std::lock_guard lock(mu_);
  items_ = std::move(items);
}

// Needs n above zero: with 0 an answer holds no items and its next link repeats the same $skip.
void FakeServiceLayer::SetItemsPerAnswer(int n) {
  std::lock_guard lock(mu_);
  per_answer_ = n;
}

void FakeServiceLayer::SetNextLink(NextLink style) {
  std::lock_guard lock(mu_);
  next_ = style;
}

void FakeServiceLayer::RefuseSeries(std::set<int64_t> series) {
  std::lock_guard lock(mu_);
  refused_ = std::move(series);
}

void FakeServiceLayer::EndSessions() {
  std::lock_guard lock(mu_);
  sessions_.clear();
}

void FakeServiceLayer::SetAnswer(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
  // Removes a count left by SetAnswerTimes, which would otherwise end this lasting answer early.
  answer_times_.erase(path);
}

// With n = 2 the count drops to 1 at the first answer and to 0 at the second, which removes the
// entry. An n of 0 or less still gives one answer, because the count is tested after the answer is
// taken.
void FakeServiceLayer::SetAnswerTimes(const std::string& path, Answer answer, int n) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
  answer_times_[path] = n;
}

std::optional<FakeServiceLayer::Answer> FakeServiceLayer::Canned(const std::string& path) {
  std::unique_lock lock(mu_);
  auto it = answers_.find(path);
  if (it == answers_.end()) return std::nullopt;
  // Copied because the entry may be erased just below, or replaced by the test while the wait has
  // released the lock. The count is also used up before the wait, so a request arriving during the
  // delay sees the new count.
  Answer a = it->second;
  if (auto t = answer_times_.find(path); t != answer_times_.end() && --t->second <= 0) {
    answers_.erase(path);
    answer_times_.erase(t);
  }
  // A slow peer; it still lets go at once when the fake stops.
  cv_.wait_for(lock, a.delay, [this] { return stopping_; });
  return a;
}

bool FakeServiceLayer::HasSession(const httplib::Request& req) {
  std::lock_guard lock(mu_);
  // A request without the cookie looks up an empty id, which no login hands out, and so has no
  // session.
  auto it = sessions_.find(CookieOf(req, "B1SESSION"));
  if (it == sessions_.end()) return false;
  // Behind the balancer a request without its node's cookie reaches a node that never saw it.
  return !requires_route_ || CookieOf(req, "ROUTEID") == it->second;
}

void FakeServiceLayer::RequireRouteCookie() {
  std::lock_guard lock(mu_);
  requires_route_ = true;
}

// The order matters: a data request without a live session gets 401 and uses up none of the
// answers counted by SetAnswerTimes. Canned answers are found by path alone, whatever the query,
// and one set for a login path creates no session.
httplib::Server::Handler FakeServiceLayer::Serve(bool needs_session, httplib::Server::Handler own) {
  return [this, needs_session, own = std::move(own)](const httplib::Request& req,
                                                     httplib::Response& res) {
    if (needs_session && !HasSession(req)) {
      return Reply(res, 401, SLError(301, "Invalid session or session already timeout."));
    }
    if (auto a = Canned(req.path)) {
      res.status = a->status;
      res.set_content(a->body, a->content_type);
      return;
    }
    own(req, res);
  };
}

void FakeServiceLayer::Login(const httplib::Request& req, httplib::Response& res) {
  auto body = json::Parse(req.body);
  if (!body || !body->is_object()) return Reply(res, 400, SLError(-1, "invalid body"));
  if (body->value("CompanyDB", "") != company_db_ || body->value("UserName", "") != user_ ||
      body->value("Password", "") != password_) {
    return Reply(res, 401, SLError(-304, "Fail to get DB Credentials"));
  }
  std::string id, route;
  {
    std::lock_guard lock(mu_);
    // The first login gets "S1-b1" on ".node2", the second "S2-b1" on ".node1", and so on in turn.
    // Earlier sessions stay live until EndSessions.
    id = "S" + std::to_string(++logins_) + "-b1";
    route = ".node" + std::to_string(logins_ % 2 + 1);
    sessions_[id] = route;
  }
  res.set_header("Set-Cookie", "B1SESSION=" + id + "; HttpOnly; Path=/b1s");
  // set_header adds to the headers and does not replace, so both cookies reach the client.
  res.set_header("Set-Cookie", "ROUTEID=" + route + "; path=/b1s");
  Reply(res, 200, json::Value{{"SessionId", id}, {"Version", "1000190"}, {"SessionTimeout", 30}});
}

void FakeServiceLayer::Items(const httplib::Request& req, httplib::Response& res) {
  const std::string filter = Spaced(SystemOption(req, "$filter"));
  const std::string skip_text = SystemOption(req, "$skip");
  const int64_t skip = skip_text.empty() ? 0 : std::stoll(skip_text);
  std::lock_guard lock(mu_);
  // The pointers lead into items_, so the lock is held to the end of the function to keep SetItems
  // from replacing it.
  std::vector<const Item*> chosen;
  for (const Item& it : items_) {
    // Only these two filters are understood; any other text, or none, keeps every item. Filtering
    // comes before paging, so $skip counts chosen items.
    if (filter == "SalesItem eq 'tYES'" && !it.sales) continue;
    if (filter == "SalesItem eq 'tNO'" && it.sales) continue;
    chosen.push_back(&it);
  }
  json::Value value = json::Value::array();
  const size_t from = static_cast<size_t>(std::max<int64_t>(skip, 0));
  // With 45 chosen items and 20 per answer, $skip=20 gives items 20 to 39 and a link to $skip=40,
  // which gives the last 5 and no link. A skip past the end gives an empty list, also without a
  // link.
  const size_t to = std::min(chosen.size(), from + static_cast<size_t>(per_answer_));
  for (size_t i = from; i < to; ++i) {
    json::Value prices = json::Value::array();
    for (const auto& p : chosen[i]->prices) {
      prices.push_back({{"PriceList", p.list}, {"Price", p.price}, {"Currency", p.currency}});
    }
    value.push_back({{"ItemCode", chosen[i]->code},
                     {"ItemName", chosen[i]->name},
                     {"SalesItem", chosen[i]->sales ? "tYES" : "tNO"},
                     {"ItemPrices", prices}});
  }
  json::Value answer{{"odata.metadata", "$metadata#Items"}, {"value", value}};
  if (to < chosen.size()) {
    std::string query = "$select=ItemCode,ItemName,SalesItem,ItemPrices";
    // The link repeats the filter, percent-encoded, because the next $skip is a position in the
    // filtered list.
    if (!filter.empty())
      query = "$filter=SalesItem%20eq%20%27" +
              std::string(filter == "SalesItem eq 'tNO'" ? "tNO" : "tYES") + "%27&" + query;
    // The "$" stays literal, since SystemOption would ignore an encoded one and the paging would
    // start over.
    query += "&$skip=" + std::to_string(to);
    const std::string port = std::to_string(http_.Port());
    std::string link;
    switch (next_) {
      case NextLink::kRelative:
        link = "Items?" + query;
        break;
      case NextLink::kRooted:
        link = "/b1s/v1/Items?" + query;
        break;
      case NextLink::kAbsolute:
        link = "http://127.0.0.1:" + port + "/b1s/v1/Items?" + query;
        break;
      case NextLink::kSelf:
        // Following this link asks for the same page again, so a client that does not notice the
        // repeat would never finish.
        link = req.target;
        break;
      case NextLink::kOtherOrigin:
        link = "http://localhost:" + port + "/b1s/v1/Items?" + query;
        break;
    }
    answer["odata.nextLink"] = link;
  }
  Reply(res, 200, answer);
}

void FakeServiceLayer::Invoice(const httplib::Request& req, httplib::Response& res) {
  auto body = json::Parse(req.body);
  if (!body || !body->is_object()) return Reply(res, 400, SLError(-1, "invalid body"));
  const int64_t series = body->value("Series", int64_t{0});
  double total = 0;
  // Missing lines, quantities or prices count as 0. Two units at 1000 and one at 500 make 2500,
  // and a DiscountPercent of 10 brings the total to 2250.
  if (auto lines = body->find("DocumentLines"); lines != body->end() && lines->is_array()) {
    for (const auto& l : *lines) total += l.value("Quantity", 0.0) * l.value("PriceAfterVAT", 0.0);
  }
  total *= 1 - body->value("DiscountPercent", 0.0) / 100;
  int64_t entry = 0;
  {
    std::lock_guard lock(mu_);
    // Checked before a number is taken, so a refused post leaves no gap: the next accepted one
    // continues the sequence. A body without "Series" counts as series 0.
    if (refused_.count(series)) {
      return Reply(res, 400, SLError(-5002, "Series " + std::to_string(series) + " not valid"));
    }
    // Taken under the lock so that two posts at once cannot get the same number.
    entry = next_doc_++;
  }
  Reply(
      res, 201,
      json::Value{
          {"DocEntry", entry}, {"DocNum", 5000 + entry}, {"DocTotal", total}, {"Series", series}});
}

}  // namespace pos::fakes
