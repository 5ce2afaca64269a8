#pragma once
// The console's promotion area: the "promotions" section (express presets, the AI draft, the
// list with its bulk actions), the builder page of one promotion ("promotion_edit"), the two
// scope pickers' partials, and the promotions file (export and import).
//
// Every write goes through the administration service, whose promotion store refreshes the
// selling screen's cached promotions. Holds only shared services: safe for concurrent
// requests.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "domain/catalog.h"
#include "domain/promotions.h"
#include "handler/common/view/view.h"
#include "server/http.h"
#include "server/router.h"
#include "service/promo/default_catalog.h"

namespace pos::service {
class AdminService;
class PromotionAI;
}  // namespace pos::service

namespace pos::handler::admin {
class AdminHandler;
}

namespace pos::handler::admin_promotions {

// The most products a scope search lists; the sample size of the scope preview.
inline constexpr size_t kSearchLimit = 100;
inline constexpr size_t kPreviewSample = 8;
// The most bytes of an uploaded promotions file that are read.
inline constexpr size_t kImportLimit = 2u << 20;

struct PromotionScreensDeps {
  std::shared_ptr<service::AdminService> admin;
  std::shared_ptr<const service::PromotionAI> ai;  // may be null: no AI drafts
  // Replaces every promotion at once (the typical set's reset); null answers an error.
  service::ReplaceAllPromotions replace_all;
  // Called after a bulk change made past the promotion store (switching all off), so the
  // selling screen reads the promotions afresh; may be null.
  std::function<void()> promotions_changed;
  admin::AdminHandler* console = nullptr;
};

class PromotionScreens {
 public:
  explicit PromotionScreens(PromotionScreensDeps deps);

  // The sections on the console, the routes on the mux.
  Status Install(admin::AdminHandler& console, server::Router& mux);

  // "promotions": "Promotions", "Categories", "AIEnabled".
  void FillSection(const server::Request& r, view::Model& data) const;

  void Create(const server::Request& r, server::Response& w);
  void Edit(const server::Request& r, server::Response& w);
  void Delete(const server::Request& r, server::Response& w);
  void DeactivateAll(const server::Request& r, server::Response& w);
  void ResetDefaults(const server::Request& r, server::Response& w);
  void AICreate(const server::Request& r, server::Response& w);
  void ProductsSearch(const server::Request& r, server::Response& w);
  void ScopePreview(const server::Request& r, server::Response& w);
  void Export(const server::Request& r, server::Response& w);
  void Import(const server::Request& r, server::Response& w);

  // The builder page's data: "Promotion", "PromoJSON", "ProductsJSON", "CategoriesJSON",
  // "PromosJSON".
  view::Model BuilderModel(const domain::Promotion& p) const;

 private:
  void RenderCreateError(const server::Request& r, server::Response& w,
                         std::string_view error) const;

  PromotionScreensDeps deps_;
};

// JSON texts handed to the builder page's script.
// [{"id","name","type"}] of every promotion but `skip_id`, in the given order.
std::string PromotionsListJSON(const std::vector<domain::Promotion>& promotions,
                               std::string_view skip_id);

}  // namespace pos::handler::admin_promotions
