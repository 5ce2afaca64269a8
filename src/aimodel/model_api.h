#pragma once
// The client of the outside AI model service (Anthropic Messages API, version 2023-06-01, as
// offered by the gateway the shop configures): one user prompt in, the model's text out.
//
// It holds a copy of the settings taken when it was built and shares one HTTP client, so one
// instance serves any number of threads. It logs nothing and never puts the key in an error.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/error.h"
#include "config/config.h"

namespace pos::httpclient {
class Client;
}

namespace pos::aimodel {

class ModelAPIService {
 public:
  // `exchange_timeout` bounds each exchange (the retry after 401 has its own).
  explicit ModelAPIService(config::AIModelConfig cfg,
                           std::chrono::milliseconds exchange_timeout = std::chrono::seconds(60));
  ~ModelAPIService();
  ModelAPIService(const ModelAPIService&) = delete;
  ModelAPIService& operator=(const ModelAPIService&) = delete;

  // Switched on with an endpoint, a deployment and a key that are not blank.
  bool Enabled() const;
  config::AIModelConfig Config() const { return cfg_; }

  // One exchange with exactly these values; a budget below 1 sends 256.
  Result<std::string> AskAnthropicFoundry(const CancelToken& cancel, std::string_view endpoint,
                                          std::string_view deployment, std::string_view api_key,
                                          std::string_view prompt, int64_t max_tokens) const;
  // With the client's settings; a budget of 0 or less takes the configured one, then 256.
  Result<std::string> AskWithTokens(const CancelToken& cancel, std::string_view prompt,
                                    int64_t max_tokens) const;
  Result<std::string> AskDefault(const CancelToken& cancel, std::string_view prompt) const {
    return AskWithTokens(cancel, prompt, 0);
  }

 private:
  config::AIModelConfig cfg_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<httpclient::Client> http_;
};

// The request body, compact JSON: {"max_tokens":N,"messages":[{"content":...,"role":"user"}],
// "model":...}.
std::string MessagesRequestBody(std::string_view model, std::string_view prompt,
                                int64_t max_tokens);

}  // namespace pos::aimodel
