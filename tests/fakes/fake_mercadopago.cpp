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

}  // namespace

FakeMercadoPago::FakeMercadoPago() {
  http_.Post("/v1/orders", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    const int status = StatusOf("create", 201);
    if (status >= 300) return Reply(res, status, {{"message", "invalid terminal"}});
    created_ = true;
    json body = {{"id", order_id_}, {"status", state_}};
    body.update(json::parse(order_members_));
    Reply(res, status, body);
  });
  http_.Get(R"(/v1/orders/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    ++order_reads_;
    const int status = StatusOf("order", 200);
    if (status != 200 || !created_ || req.matches[1] != order_id_) {
      return Reply(res, status == 200 ? 404 : status, {{"message", "order not found"}});
    }
    json payments = json::array();
    for (int64_t id : listed_) payments.push_back({{"id", id}, {"status", "x"}});
    payments.push_back({{"id", "not-a-number"}});
    json body = {{"id", order_id_}, {"state", state_}, {"transactions", {{"payments", payments}}}};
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
    Reply(res, 200,
          {{"results", it == store_pos_.end() ? json::array() : json::parse(it->second)}});
  });
  http_.Post(R"(/v1/orders/([^/]+)/cancel)",
             [this](const httplib::Request&, httplib::Response& res) {
               std::lock_guard lock(mu_);
               if (paid_meanwhile_) {
                 for (auto& [id, p] : payments_) p.status = "approved";
                 state_ = "processed";
                 return Reply(res, 409, {{"message", "order already processed"}});
               }
               const int status = StatusOf("cancel", 200);
               if (status == 200) state_ = "canceled";
               Reply(res, status, {{"id", order_id_}, {"state", state_}});
             });
  http_.Post(R"(/v1/orders/([^/]+)/refund)",
             [this](const httplib::Request&, httplib::Response& res) {
               std::lock_guard lock(mu_);
               Reply(res, StatusOf("order-refund", 201), {{"id", order_id_}});
             });
  http_.Get("/v1/payments/search", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    json results = json::array();
    if (search_result_ > 0) results.push_back({{"id", search_result_}, {"status", "x"}});
    Reply(res, 200, {{"results", results}});
  });
  http_.Get(R"(/v1/payments/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto it = payments_.find(std::stoll(req.matches[1]));
    if (it == payments_.end()) return Reply(res, 404, {{"message", "payment not found"}});
    const Payment& p = it->second;
    json card = json::object();
    if (!p.first_six_digits.empty()) card["first_six_digits"] = p.first_six_digits;
    if (!p.first_eight_digits.empty()) card["first_eight_digits"] = p.first_eight_digits;
    if (!p.last_four_digits.empty()) card["last_four_digits"] = p.last_four_digits;
    Reply(res, 200,
          {{"id", p.id},
           {"status", p.status},
           {"status_detail", "accredited"},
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

int FakeMercadoPago::StatusOf(const std::string& route, int otherwise) const {
  auto it = statuses_.find(route);
  return it == statuses_.end() ? otherwise : it->second;
}

void FakeMercadoPago::SetOrderID(const std::string& id) {
  std::lock_guard lock(mu_);
  order_id_ = id;
  listed_.clear();
}
void FakeMercadoPago::SetOrderState(const std::string& state) {
  std::lock_guard lock(mu_);
  state_ = state;
}
void FakeMercadoPago::SetPayment(const Payment& payment, bool listed_in_order) {
  std::lock_guard lock(mu_);
  payments_[payment.id] = payment;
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
int FakeMercadoPago::OrderReads() const {
  std::lock_guard lock(mu_);
  return order_reads_;
}

}  // namespace pos::fakes
