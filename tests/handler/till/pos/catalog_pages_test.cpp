// The product grid in pages: the first page on the page and the grid answers, "Ver más" for
// the rest, every active product exactly once in the catalogue's order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "handler/common/view/view.h"
#include "handler/till/pos/till_test_fixture.h"

namespace pos::handler::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The product ids of the cards of an answer, in order.
std::vector<std::string> CardIDs(const std::string& html) {
  std::vector<std::string> ids;
  const std::string marker = "data-product-id=\"";
  for (size_t at = html.find(marker); at != std::string::npos; at = html.find(marker, at)) {
    at += marker.size();
    ids.push_back(html.substr(at, html.find('"', at) - at));
  }
  return ids;
}

// The address the "Ver más" button fetches, empty when there is none.
std::string MoreURL(const std::string& html) {
  const std::string marker = "class=\"product-more\" hx-get=\"";
  size_t at = html.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  std::string url = html.substr(at, html.find('"', at) - at);
  for (size_t amp; (amp = url.find("&amp;")) != std::string::npos;) url.replace(amp, 5, "&");
  return url;
}

class CatalogPagesTest : public TillTest {
 protected:
  // The whole list through the grid answer and its "Ver más" pages.
  std::vector<std::string> FollowPages(const std::string& first, const std::string& cookie,
                                       int* pages) {
    auto answer = till_->Get(first, cookie);
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> ids = CardIDs(answer.body);
    *pages = 1;
    for (std::string next = MoreURL(answer.body); !next.empty(); next = MoreURL(answer.body)) {
      answer = till_->Get(next, cookie);
      EXPECT_EQ(answer.status, 200) << answer.body;
      // A further page is cards only, to be put where its button was.
      EXPECT_THAT(answer.body, Not(HasSubstr("product-grid"))) << next;
      auto more = CardIDs(answer.body);
      EXPECT_FALSE(more.empty()) << next;
      ids.insert(ids.end(), more.begin(), more.end());
      ++*pages;
    }
    return ids;
  }
  std::vector<std::string> Stored(const std::string& category_id) {
    auto all = category_id.empty() ? till_->products->GetAll()
                                   : till_->products->GetByCategory(category_id);
    EXPECT_TRUE(all);
    std::vector<std::string> ids;
    for (const auto& p : *all) ids.push_back(p.id);
    return ids;
  }
};

TEST_F(CatalogPagesTest, EveryActiveProductComesOnceInTheCatalogueOrder) {
  AddCategory("bebidas", 0);
  AddCategory("postres", 1);
  // Equal names and sort orders too: ties must not repeat or skip a card across pages.
  for (int i = 0; i < 131; ++i) {
    auto p = AddProduct("b" + std::to_string(i), "bebidas", 100000);
    p.name = i % 3 == 0 ? "Agua" : "Jugo " + std::to_string(i % 7);
    p.sort_order = i % 2;
    p.is_active = i != 40;
    ASSERT_TRUE(till_->products->Update(p));
  }
  AddProduct("t1", "postres", 200000);
  struct Case {
    std::string target, cookie, category;
    int pages;
  };
  const std::string all = "pos-show-all-category-button=true";
  for (const Case& c : std::vector<Case>{{"/pos/products?category_id=bebidas", "", "bebidas", 3},
                                         {"/pos/products", "", "bebidas", 3},
                                         {"/pos/products", all, "", 3},
                                         {"/pos/products?category_id=postres", "", "postres", 1}}) {
    int pages = 0;
    EXPECT_EQ(FollowPages(c.target, c.cookie, &pages), Stored(c.category)) << c.target;
    EXPECT_EQ(pages, c.pages) << c.target << " " << c.cookie;
  }
  // The page itself shows the first page with its button.
  auto page = till_->Get("/pos");
  ASSERT_EQ(page.status, 200);
  auto first = CardIDs(page.body);
  ASSERT_EQ(first.size(), static_cast<size_t>(kCatalogPageSize));
  EXPECT_EQ(MoreURL(page.body), "/pos/products/more?category_id=bebidas&offset=60");
  EXPECT_THAT(page.body, HasSubstr(">Ver más</button>"));
}

TEST_F(CatalogPagesTest, FurtherPagesOfEverythingNeedTheShowAllCookie) {
  AddCategory("bebidas", 0);
  for (int i = 0; i < 70; ++i) AddProduct("b" + std::to_string(i), "bebidas", 100000);
  auto without = till_->Get("/pos/products/more?offset=60");
  EXPECT_EQ(without.status, 200);
  EXPECT_TRUE(CardIDs(without.body).empty());
  auto with = till_->Get("/pos/products/more?offset=60", "pos-show-all-category-button=true");
  EXPECT_EQ(CardIDs(with.body).size(), 10u);
  EXPECT_EQ(MoreURL(with.body), "");
  // Offsets that are no position start from the beginning or give nothing.
  EXPECT_EQ(CardIDs(till_->Get("/pos/products/more?category_id=bebidas&offset=-5").body).size(),
            static_cast<size_t>(kCatalogPageSize));
  EXPECT_TRUE(
      CardIDs(till_->Get("/pos/products/more?category_id=bebidas&offset=900").body).empty());
}

// The grid as it was written before it came in pages (its plain cards queue repeated taps).
constexpr std::string_view kFormerGrid = R"({{%AUTOESCAPE context="HTML"}}
<div class="product-grid">
{{#Products}}
{{#IsPreparation}}<button type="button" class="product-card card-prep" style="border-left-color: {{Color}}" data-product-id="{{ID}}" hx-post="/pos/compose/start?product_id={{IDQ}}" hx-target="#wizard-area"><span class="pc-name">{{Name}}</span><span class="pc-price">{{Price:x-money}}</span><span class="pc-note">🧑‍🍳 Preparado</span></button>{{/IsPreparation}}
{{#IsFactor}}<button type="button" class="product-card card-factor" style="border-left-color: {{Color}}" data-product-id="{{ID}}" hx-get="/pos/cart/factor?product_id={{IDQ}}" hx-target="#modal-content"><span class="pc-name">{{Name}}</span><span class="pc-price">{{Price:x-money}}</span><span class="pc-note">🧮 Cantidad</span></button>{{/IsFactor}}
{{#IsPlain}}<button type="button" class="product-card card-plain" style="border-left-color: {{Color}}" data-product-id="{{ID}}" hx-post="/pos/cart/add?product_id={{IDQ}}&amp;quantity=1" hx-target="#cart-container" hx-sync="this:queue all"><span class="pc-name">{{Name}}</span><span class="pc-price">{{Price:x-money}}</span></button>{{/IsPlain}}
{{/Products}}
{{#NOT_Products}}<div class="grid-empty">{{EmptyText}}</div>{{/NOT_Products}}
</div>
)";

TEST_F(CatalogPagesTest, ASmallCatalogueGivesTheSameGridAsBefore) {
  const view::TemplateSource former[] = {{"partials/products.html", kFormerGrid}};
  auto former_set = view::TemplateSet::Build(former);
  ASSERT_TRUE(former_set) << former_set.error().Message();
  for (int64_t count : {int64_t{0}, int64_t{1}, kCatalogPageSize}) {
    Start(TillOptions{});
    AddCategory("bebidas", 0);
    for (int64_t i = 0; i < count; ++i)
      AddProduct("p<" + std::to_string(i) + ">&", "bebidas", 150000);
    auto products = till_->products->GetByCategory("bebidas");
    ASSERT_TRUE(products);
    auto now = till_->Get("/pos/products");
    ASSERT_EQ(now.status, 200);
    // The former model: the card list under Products.
    view::Model old_model = view::Model::object();
    view::Model cards = view::Model::array();
    for (const auto& p : *products) {
      cards.push_back({{"ID", p.id},
                       {"IDQ", server::QueryEscape(p.id)},
                       {"Name", p.name},
                       {"Price", p.price.Value()},
                       {"Color", p.color},
                       {"IsPreparation", false},
                       {"IsFactor", false},
                       {"IsPlain", true}});
    }
    old_model["Products"] = std::move(cards);
    old_model["EmptyText"] = "Sin resultados";
    auto before = (*former_set)->Render("partials/products.html", old_model);
    ASSERT_TRUE(before) << before.error().Message();
    EXPECT_EQ(now.body, *before) << count;
  }
}

}  // namespace
}  // namespace pos::handler::testing
