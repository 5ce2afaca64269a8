/*
 * Serves an order and payment API whose answers are built from fields the test can change between
 * requests. The constructor registers the handlers; each one locks mu_ for its whole run, because
 * the setters change the same fields from the test's thread. A creation makes an order readable, a
 * cancel changes its state, and reads combine that state with the listed payments. StateOf and
 * StatusOf supply the values a test has overridden, or else the shared or default ones.
 */
#include "fakes/fake_mercadopago.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace pos::fakes {
namespace {

using nlohmann::json;

void Reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// A detail set by the test wins. Otherwise both words for a paid payment, "approved" and
// "processed", give "accredited", and any other status gives an empty detail.
std::string DetailOf(const FakeMercadoPago::Payment& p) {
  if (!p.status_detail.empty()) return p.status_detail;
  return p.status == "approved" || p.status == "processed" ? "accredited" : "";
}

// A payment as the current orders API lists it inside its order.
json CurrentPayment(const FakeMercadoPago::Payment& p) {
  // The cast drops the fraction so that the text is a whole number: 1990.0 becomes "1990", where
  // std::to_string of the double would give "1990.000000".
  const std::string amount = std::to_string(static_cast<int64_t>(p.transaction_amount));
  return {{"id", "PAY01JS2V6CM8KJ0EC4H5" + std::to_string(p.id)},
          {"amount", amount},
          {"paid_amount", amount},
          {"status", p.status},
          {"status_detail", DetailOf(p)},
          {"payment_method", {{"id", "visa"}, {"type", p.payment_type_id}, {"installments", 1}}}};
}

}  // namespace

FakeMercadoPago::FakeMercadoPago() {
  http_.Post("/v1/orders", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    const int status = StatusOf("create", 201);
    // A refusal returns before the key is looked at, so it uses up no key and makes no order; the
    // client can try again with the same key.
    if (status >= 300) return Reply(res, status, {{"message", "invalid terminal"}});
    const std::string key = req.get_header_value("X-Idempotency-Key");
    if (honours_keys_ && !key.empty()) {
      // A repeated key answers 200 instead of 201, with the order's state as it is now, and adds
      // nothing to made_.
      if (auto seen = keyed_.find(key); seen != keyed_.end()) {
        json body = {{"id", seen->second}, {"status", StateOf(seen->second)}};
        body.update(json::parse(order_members_));
        return Reply(res, 200, body);
      }
      // The number comes from the orders made before this one: with prefix "Q-" and two orders
      // made, the next is "Q-3". Clearing listed_ keeps the previous order's payments out of the
      // new one. With an empty prefix, a new key is tied to the current order_id_.
      if (!id_prefix_.empty()) {
        order_id_ = id_prefix_ + std::to_string(made_.size() + 1);
        listed_.clear();
      }
      keyed_[key] = order_id_;
      made_.push_back(order_id_);
    }
    // Until this is set, a read of the current order answers 404, unless its id is in made_.
    created_ = true;
    json body = {{"id", order_id_}, {"status", StateOf(order_id_)}};
    body.update(json::parse(order_members_));
    Reply(res, status, body);
  });
  http_.Get(R"(/v1/orders/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // Counted before the lookup, so reads that end in 404 or in a status set by the test count
    // too.
    ++order_reads_;
    const int status = StatusOf("order", 200);
    const std::string id = req.matches[1];
    const bool known =
        (created_ && id == order_id_) || std::find(made_.begin(), made_.end(), id) != made_.end();
    // A status set by the test is sent even for an unknown order; 404 is used only when the route
    // would otherwise answer 200.
    if (status != 200 || !known) {
      return Reply(res, status == 200 ? 404 : status, {{"message", "order not found"}});
    }
    json payments = json::array();
    // listed_ belongs to the current order alone, so an earlier order stays readable but shows no
    // listed payment.
    if (id == order_id_) {
      for (int64_t pid : listed_) {
        if (current_shape_) {
          // at() relies on every id in listed_ being a key of payments_; SetPayment stores the
          // payment before it lists the id, and nothing removes payments.
          payments.push_back(CurrentPayment(payments_.at(pid)));
        } else {
          // The older shape gives a placeholder status here; the real one is read at
          // /v1/payments/{id}.
          payments.push_back({{"id", pid}, {"status", "x"}});
        }
      }
    }
    // Every older answer ends with an entry whose id is text, so a client has to cope with an id
    // that is not numeric.
    if (!current_shape_) payments.push_back({{"id", "not-a-number"}});
    json body = {{"id", id},
                 {current_shape_ ? "status" : "state", StateOf(id)},
                 {"transactions", {{"payments", payments}}}};
    if (current_shape_) {
      body["type"] = "point";
      body["status_detail"] = order_detail_;
    }
    // Merged last so that the test's members win: {"type":"qr"} replaces "point". The merge is
    // shallow, so a "transactions" member replaces the whole payments list.
    body.update(json::parse(order_members_));
    Reply(res, 200, body);
  });
  http_.Get(R"(/pos/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto it = pos_.find(req.matches[1]);
    if (it == pos_.end()) return Reply(res, 404, {{"message", "pos not found"}});
    Reply(res, 200, json::parse(it->second));
  });
  http_.Get("/pos", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto it = store_pos_.find(req.get_param_value("store_id"));
    // An unknown store answers 200 with an empty list, unlike an unknown id under /pos/, which
    // answers 404.
    Reply(res, 200,
          {{"results", it == store_pos_.end() ? json::array() : json::parse(it->second)}});
  });
  http_.Post(R"(/v1/orders/([^/]+)/cancel)",
             [this](const httplib::Request& req, httplib::Response& res) {
               std::lock_guard lock(mu_);
               const std::string id = req.matches[1];
               // The payments and the state change before the 409 goes out, so a client that reads
               // again after the refusal finds the payment made. This covers every stored payment,
               // listed or not, and a status set for "cancel" is not consulted.
               if (paid_meanwhile_) {
                 for (auto& [id, p] : payments_)
                   p.status = current_shape_ ? "processed" : "approved";
                 state_ = "processed";
                 return Reply(res, 409, {{"message", "order already processed"}});
               }
               const int status = StatusOf("cancel", 200);
               if (status == 200) {
                 // An order with a state of its own is canceled alone; otherwise the shared state_
                 // changes, which every order without its own entry reads. Any answer status but
                 // 200 leaves the state untouched.
                 if (states_of_.contains(id)) {
                   states_of_[id] = "canceled";
                 } else {
                   state_ = "canceled";
                 }
               }
               Reply(res, status, {{"id", id}, {"state", StateOf(id)}});
             });
  http_.Post(R"(/v1/orders/([^/]+)/refund)",
             [this](const httplib::Request&, httplib::Response& res) {
               std::lock_guard lock(mu_);
               // Only the answer is given: the order's state and its payments stay as they were.
               Reply(res, StatusOf("order-refund", 201), {{"id", order_id_}});
             });
  http_.Get("/v1/payments/search", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    json results = json::array();
    // Only the id is meaningful here; the status is a placeholder, and the details come from
    // reading the payment.
    if (search_result_ > 0) results.push_back({{"id", search_result_}, {"status", "x"}});
    Reply(res, 200, {{"results", results}});
  });
  http_.Get(R"(/v1/payments/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto it = payments_.find(std::stoll(req.matches[1]));
    if (it == payments_.end()) return Reply(res, 404, {{"message", "payment not found"}});
    const Payment& p = it->second;
    // Digits that are not set are left out, so the client sees a missing member and not an empty
    // string.
    json card = json::object();
    if (!p.first_six_digits.empty()) card["first_six_digits"] = p.first_six_digits;
    if (!p.first_eight_digits.empty()) card["first_eight_digits"] = p.first_eight_digits;
    if (!p.last_four_digits.empty()) card["last_four_digits"] = p.last_four_digits;
    if (current_shape_) return Reply(res, 404, {{"message", "payment not found"}});
    Reply(res, 200,
          {{"id", p.id},
           {"status", p.status},
           {"status_detail", DetailOf(p)},
           {"transaction_amount", p.transaction_amount},
           {"payment_method_id", "visa"},
           {"payment_type_id", p.payment_type_id},
           {"card", card}});
  });
  http_.Post(R"(/v1/payments/(\d+)/refunds)",
             [this](const httplib::Request&, httplib::Response& res) {
               std::lock_guard lock(mu_);
               Reply(res, StatusOf("payment-refund", 201), {{"id", 1}});
             });
}

// Reads without locking: the caller must hold mu_, which is not recursive, so locking it again
// here would deadlock. The same goes for StatusOf.
std::string FakeMercadoPago::StateOf(const std::string& order_id) const {
  auto it = states_of_.find(order_id);
  return it == states_of_.end() ? state_ : it->second;
}

int FakeMercadoPago::StatusOf(const std::string& route, int otherwise) const {
  auto it = statuses_.find(route);
  return it == statuses_.end() ? otherwise : it->second;
}

void FakeMercadoPago::SetOrderID(const std::string& id) {
  std::lock_guard lock(mu_);
  order_id_ = id;
  // Only the listing is emptied; the payments stay in payments_ and can still be read by id in the
  // older shape.
  listed_.clear();
}
void FakeMercadoPago::SetOrderState(const std::string& state) {
  std::lock_guard lock(mu_);
  state_ = state;
}
void FakeMercadoPago::SetPayment(const Payment& payment, bool listed_in_order) {
  std::lock_guard lock(mu_);
  payments_[payment.id] = payment;
  // Setting a payment again replaces its data without listing it twice. Passing false later does
  // not take it off the list.
  if (listed_in_order && std::find(listed_.begin(), listed_.end(), payment.id) == listed_.end()) {
    listed_.push_back(payment.id);
  }
}
void FakeMercadoPago::SetSearchResult(int64_t payment_id) {
  std::lock_guard lock(mu_);
  search_result_ = payment_id;
}
void FakeMercadoPago::SetStatus(const std::string& route, int status) {
  std::lock_guard lock(mu_);
  statuses_[route] = status;
}
void FakeMercadoPago::SetCancelRaces(bool paid_meanwhile) {
  std::lock_guard lock(mu_);
  paid_meanwhile_ = paid_meanwhile;
}
void FakeMercadoPago::SetOrderMembers(const std::string& raw_object) {
  std::lock_guard lock(mu_);
  // Kept as text and parsed for each order answer, so text that is not a JSON object fails only
  // when a request comes in.
  order_members_ = raw_object;
}
void FakeMercadoPago::SetPOS(const std::string& id, const std::string& raw_object) {
  std::lock_guard lock(mu_);
  pos_[id] = raw_object;
}
void FakeMercadoPago::SetStorePOS(const std::string& store_id, const std::string& raw_results) {
  std::lock_guard lock(mu_);
  store_pos_[store_id] = raw_results;
}
void FakeMercadoPago::SetCurrentShape(bool current) {
  std::lock_guard lock(mu_);
  current_shape_ = current;
}
void FakeMercadoPago::SetOrderDetail(const std::string& detail) {
  std::lock_guard lock(mu_);
  order_detail_ = detail;
}
void FakeMercadoPago::SetHonoursKeys(const std::string& id_prefix) {
  std::lock_guard lock(mu_);
  honours_keys_ = true;
  id_prefix_ = id_prefix;
}
void FakeMercadoPago::SetOrderStateOf(const std::string& order_id, const std::string& state) {
  std::lock_guard lock(mu_);
  states_of_[order_id] = state;
}
std::vector<std::string> FakeMercadoPago::OrdersMade() const {
  std::lock_guard lock(mu_);
  return made_;
}
int FakeMercadoPago::OrderReads() const {
  std::lock_guard lock(mu_);
  return order_reads_;
}

}  // namespace pos::fakes
