/*
 * Turns an administrator's free-text request into a draft promotion with one call to the model.
 * The request is checked first, then the catalogue is read, the prompt is put together and the
 * answer is parsed. Each step returns early on failure, with the stage named in the error, and
 * nothing is written to the repositories.
 */
#include "service/promoai/promotion_ai.h"

#include <utility>

#include "base/text.h"

namespace pos::service {

PromotionAI::PromotionAI(config::AIModelConfig cfg,
                         std::shared_ptr<const aimodel::ModelAPIService> model,
                         std::shared_ptr<domain::ProductRepository> products,
                         std::shared_ptr<domain::CategoryRepository> categories)
    : cfg_(std::move(cfg)),
      model_(std::move(model)),
      products_(std::move(products)),
      categories_(std::move(categories)) {}

bool PromotionAI::Enabled() const {
  return model_ != nullptr && model_->Enabled();
}

Result<domain::Promotion> PromotionAI::GeneratePromotion(const CancelToken& cancel,
                                                         std::string_view request_in) const {
  std::string request = text::Trim(request_in);
  // A blank request or a disabled model is turned away before the repositories are read.
  if (request.empty()) return Fail("prompt vacío");
  if (!Enabled()) return Fail("IA no está habilitada; configurá ai_model en setup.json");
  if (!products_) return Fail("listando productos", Error("product repository not configured"));
  // Inactive products are fetched too, and the prompt lists them like the others.
  auto products = products_->GetAllIncludingInactive();
  if (!products) return Fail("listando productos", products.error());
  if (!categories_) {
    return Fail("listando categorías", Error("category repository not configured"));
  }
  auto categories = categories_->GetAll();
  if (!categories) return Fail("listando categorías", categories.error());
  // The request goes after the catalogue, and the JSON-only demand is repeated last because the
  // parser takes the whole answer as one JSON object.
  std::string prompt = text::Trim(BuildPromotionSystemPrompt(*products, *categories)) +
                       "\n\nUsuario: " + request +
                       "\n\nDevuelve solo el JSON solicitado, sin explicaciones.";
  auto answer = model_->AskWithTokens(cancel, prompt, 0);
  if (!answer) return Fail("llamando ai_model", answer.error());
  // The promotion's dates are counted from when the answer arrives, not from when the request was
  // made.
  return ParsePromotionJSON(*answer, Time::Now());
}

}  // namespace pos::service
