#pragma once
// The console's AI sections: "ai_models", a connection test of the model service with values
// typed on the page (nothing is saved), and "ai_query", plain-language questions about the
// shop's data. Both render their section with a form view under "Form"; neither keeps state.
//
// The test never puts a key into a page: the stored key is used only for the endpoint it was
// configured for (another endpoint needs its key typed), and only over https or to this
// machine.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/store.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"

namespace pos::aimodel {
class ModelAPIService;
}
namespace pos::service {
class AIQueryService;
}
namespace pos::handler::admin {
class AdminHandler;
}

namespace pos::handler::admin_ai {

inline constexpr std::string_view kDefaultTestPrompt = "What is the capital of France?";
inline constexpr int64_t kDefaultTestBudget = 256;

struct AIScreensDeps {
  std::shared_ptr<config::ConfigStore> cfg;
  std::shared_ptr<const aimodel::ModelAPIService> model;  // may be null
  std::shared_ptr<const service::AIQueryService> query;   // may be null
  admin::AdminHandler* console = nullptr;
};

class AIScreens {
 public:
  explicit AIScreens(AIScreensDeps deps);

  Status Install(admin::AdminHandler& console, server::Router& mux);

  void ModelTest(const server::Request& r, server::Response& w);
  void Query(const server::Request& r, server::Response& w);

  // The views shown before any test or question.
  view::Model DefaultModelForm() const;
  view::Model DefaultQueryForm() const;

 private:
  bool ModelEnabled() const;
  bool QueryEnabled() const;

  AIScreensDeps deps_;
};

// Trimmed, trailing "/" removed: the form in which two endpoints are compared.
std::string NormalizedEndpoint(std::string_view endpoint);
// "https://..." or "http://" to localhost, 127.x.x.x or [::1].
bool EndpointAllowed(std::string_view endpoint);

}  // namespace pos::handler::admin_ai
