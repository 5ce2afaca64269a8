#pragma once
// Drafts a promotion from an administrator's description: the model gets fixed instructions,
// the active categories and up to 200 products, and answers with one JSON object that becomes
// an inactive Promotion for the administrator to review. Nothing is stored here.
//
// Holds read-only settings and shared clients: safe for concurrent requests.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aimodel/model_api.h"
#include "base/cancel.h"
#include "base/error.h"
#include "base/time.h"
#include "domain/catalog.h"
#include "domain/promotions.h"
#include "domain/repositories.h"

namespace pos::service {

// The most products listed in the prompt.
inline constexpr size_t kPromptProducts = 200;

class PromotionAI {
 public:
  // `model` may be null (then not enabled).
  PromotionAI(config::AIModelConfig cfg, std::shared_ptr<const aimodel::ModelAPIService> model,
              std::shared_ptr<domain::ProductRepository> products,
              std::shared_ptr<domain::CategoryRepository> categories);

  bool Enabled() const;
  Result<domain::Promotion> GeneratePromotion(const CancelToken& cancel,
                                              std::string_view request) const;

 private:
  config::AIModelConfig cfg_;
  std::shared_ptr<const aimodel::ModelAPIService> model_;
  std::shared_ptr<domain::ProductRepository> products_;
  std::shared_ptr<domain::CategoryRepository> categories_;
};

// The instructions and the catalogue, before the request is added.
std::string BuildPromotionSystemPrompt(const std::vector<domain::Product>& products,
                                       const std::vector<domain::Category>& categories);
// The model's answer (a bare JSON object) as an inactive promotion, its dates counted from
// `now`.
Result<domain::Promotion> ParsePromotionJSON(std::string_view answer, const Time& now);

}  // namespace pos::service
