/*
 * Sends one prompt to a language model over HTTP and returns the text of its answer. AskWithTokens
 * checks the configuration and settles the token budget, then AskAnthropicFoundry posts the body
 * made by MessagesRequestBody, tries a second way of passing the key after a 401, and gives any
 * reply with a status below 400 to ReadAnswer. Every failure on the way comes back as an error in
 * the Result. No conversation is kept: each call sends just its own prompt.
 */
#include "aimodel/model_api.h"

#include <fmt/core.h>

#include <utility>

#include "base/json.h"
#include "base/json_errors.h"
#include "base/text.h"
#include "platform/httpclient/httpclient.h"

namespace pos::aimodel {

namespace {

// The budget when neither the caller nor the configuration gives a positive number.
constexpr int64_t kDefaultBudget = 256;
constexpr size_t kShownBodyBytes = 400;
// Model answers are small; a reply larger than this is not one.
constexpr size_t kMaxReplyBytes = size_t{4} << 20;

// Text made only of whitespace counts as empty, which agrees with the trimming in
// AskAnthropicFoundry.
bool Blank(std::string_view s) {
  return text::TrimSpace(s).empty();
}

// The answer of a reply with a status below 400.
Result<std::string> ReadAnswer(const std::string& body) {
  auto doc = json::Parse(body);
  if (!doc) return Fail("parseando respuesta del modelo", doc.error());
  if (!doc->is_object()) {
    return Fail("parseando respuesta del modelo", json::Unexpected(json::Kind::kObject, "", *doc));
  }
  // An error in the body is a failure even with a good status; a null one counts as absent. Only
  // an object with a non-empty message string is quoted, so an error that is a plain string gets
  // the general text.
  if (auto e = doc->find("error"); e != doc->end() && !e->is_null()) {
    std::string message;
    if (e->is_object()) {
      if (auto m = e->find("message"); m != e->end() && m->is_string()) {
        message = m->get<std::string>();
      }
    }
    if (message.empty()) return Fail("error no especificado en respuesta del modelo");
    return Fail(message);
  }
  std::string joined;
  if (auto c = doc->find("content"); c != doc->end() && c->is_array()) {
    // Text blocks are joined in order with nothing between them, and a block without a type is
    // taken as text. Blocks "Hola " and "mundo" with one of another type between them give "Hola
    // mundo".
    for (const auto& block : *c) {
      if (!block.is_object()) continue;
      std::string type;
      if (auto t = block.find("type"); t != block.end() && t->is_string()) {
        type = t->get<std::string>();
      }
      if (!type.empty() && type != "text") continue;
      if (auto t = block.find("text"); t != block.end() && t->is_string()) {
        joined += t->get<std::string>();
      }
    }
  }
  // Trimming waits until the blocks are joined, so spaces at their inner edges survive. An answer
  // of only whitespace is a failure.
  std::string answer = text::Trim(joined);
  if (answer.empty()) return Fail("respuesta vacía del modelo");
  return answer;
}

}  // namespace

std::string MessagesRequestBody(std::string_view model, std::string_view prompt,
                                int64_t max_tokens) {
  json::Value message = json::Value::object();
  message["content"] = std::string(prompt);
  message["role"] = "user";
  json::Value body = json::Value::object();
  body["max_tokens"] = max_tokens;
  body["messages"] = json::Value::array({message});
  body["model"] = std::string(model);
  return json::Write(body);
}

ModelAPIService::ModelAPIService(config::AIModelConfig cfg, std::chrono::milliseconds timeout)
    : cfg_(std::move(cfg)), timeout_(timeout), http_(std::make_unique<httpclient::Client>()) {}

// Defined here, where httpclient::Client is a complete type, as the unique_ptr needs it to delete
// the client.
ModelAPIService::~ModelAPIService() = default;

// The provider is not looked at: an unsupported one still counts as enabled and fails only in
// AskWithTokens.
bool ModelAPIService::Enabled() const {
  return cfg_.enabled && !Blank(cfg_.endpoint) && !Blank(cfg_.deployment) && !Blank(cfg_.api_key);
}

Result<std::string> ModelAPIService::AskWithTokens(const CancelToken& cancel,
                                                   std::string_view prompt,
                                                   int64_t max_tokens) const {
  if (!Enabled()) return Fail("api de modelos IA no configurada");
  if (cfg_.provider != "anthropic_foundry") {
    return Fail(fmt::format("provider no soportado: {}", cfg_.provider));
  }
  // The caller's number wins if positive, then the configured one, then the default: 0 with a
  // configured 512 gives 512, and 0 with 0 gives 256.
  int64_t budget = max_tokens > 0 ? max_tokens : cfg_.max_tokens;
  if (budget <= 0) budget = kDefaultBudget;
  return AskAnthropicFoundry(cancel, cfg_.endpoint, cfg_.deployment, cfg_.api_key, prompt, budget);
}

Result<std::string> ModelAPIService::AskAnthropicFoundry(
    const CancelToken& cancel, std::string_view endpoint_in, std::string_view deployment_in,
    std::string_view key_in, std::string_view prompt_in, int64_t max_tokens) const {
  std::string_view endpoint = text::TrimSpace(endpoint_in);
  std::string_view deployment = text::TrimSpace(deployment_in);
  std::string_view key = text::TrimSpace(key_in);
  std::string_view prompt = text::TrimSpace(prompt_in);
  if (endpoint.empty()) return Fail("endpoint vacío");
  if (deployment.empty()) return Fail("deployment/model vacío");
  if (key.empty()) return Fail("api_key vacío");
  if (prompt.empty()) return Fail("prompt vacío");
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);

  httpclient::Request req;
  req.method = "POST";
  req.url = std::string(endpoint) + "/v1/messages";
  req.body = MessagesRequestBody(deployment, prompt, max_tokens < 1 ? kDefaultBudget : max_tokens);
  req.timeout = timeout_;
  req.max_body_bytes = kMaxReplyBytes;
  // The request keeps only a pointer, so the caller's token has to live until both possible calls
  // below are done.
  req.cancel = &cancel;
  // The same key goes out under three header names, so a gateway that reads any one of them finds
  // it.
  req.headers = {{"Content-Type", "application/json"},
                 {"anthropic-version", "2023-06-01"},
                 {"x-api-key", std::string(key)},
                 {"api-key", std::string(key)},
                 {"Ocp-Apim-Subscription-Key", std::string(key)}};
  auto res = http_->Do(req);
  if (!res) return Fail("llamando endpoint de modelo", res.error());
  httpclient::Response reply = std::move(*res);
  if (reply.status == 401) {
    // Some gateways take the key only as a bearer token.
    req.headers = {{"Content-Type", "application/json"},
                   {"anthropic-version", "2023-06-01"},
                   {"Authorization", "Bearer " + std::string(key)}};
    // The headers were replaced as a whole, while the URL, body, timeout and cancel token are
    // reused. If this call gets no reply, the first one stays, and the caller sees its 401.
    if (auto retry = http_->Do(req)) reply = std::move(*retry);
  }
  if (reply.status < 400) return ReadAnswer(reply.body);
  // A body of up to 400 bytes is shown whole; a longer one is cut there and marked with dots.
  std::string shown = reply.body.size() > kShownBodyBytes
                          ? reply.body.substr(0, kShownBodyBytes) + "..."
                          : reply.body;
  return Fail(fmt::format("modelo status {}: {}", reply.status, shown));
}

}  // namespace pos::aimodel
