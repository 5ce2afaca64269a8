// The promotion builder against a fake model gateway: the prompt with its catalogue, and how
// each answer becomes (or fails to become) an inactive draft.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes/fake_model_service.h"
#include "service/promoai/promotion_ai.h"

namespace pos::service {
namespace {

using fakes::FakeModelService;

// Serves the product list from memory. GetAllIncludingInactive is the one call that can succeed;
// the rest return the error "unused", so a builder that starts reading products another way gets
// an error instead of data.
class ListedProducts final : public domain::ProductRepository {
 public:
  std::vector<domain::Product> all;
  // When set, it wins over the list: the call returns this error even though SetUp has filled the
  // products. Reset it before a step that should get past the listing.
  std::optional<Error> fail;
  Result<std::vector<domain::Product>> GetAllIncludingInactive() override {
    if (fail) return std::unexpected(*fail);
    return all;
  }
  Status Create(const domain::Product&) override { return Fail("unused"); }
  Status Delete(const std::string&) override { return Fail("unused"); }
  Result<std::vector<domain::Product>> GetAll() override { return Fail("unused"); }
  Result<domain::Product> GetByBarcode(const std::string&) override { return Fail("unused"); }
  Result<std::vector<domain::Product>> GetByCategory(const std::string&) override {
    return Fail("unused");
  }
  Result<domain::Product> GetByID(const std::string&) override { return Fail("unused"); }
  Result<std::vector<domain::Product>> Search(const std::string&) override {
    return Fail("unused");
  }
  Status Update(const domain::Product&) override { return Fail("unused"); }
};

// GetAll hands back inactive categories too, so leaving them out of the prompt is the builder's
// work and not this fake's.
class ListedCategories final : public domain::CategoryRepository {
 public:
  std::vector<domain::Category> all;
  Status Create(const domain::Category&) override { return Fail("unused"); }
  Status Delete(const std::string&) override { return Fail("unused"); }
  Result<std::vector<domain::Category>> GetAll() override { return all; }
  Result<domain::Category> GetByID(const std::string&) override { return Fail("unused"); }
  Status Update(const domain::Category&) override { return Fail("unused"); }
};

class PromotionAITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body. The gateway has to be running before its address
    // goes into the configuration.
    ASSERT_TRUE(fake_.Start());
    cfg_.enabled = true;
    cfg_.provider = "anthropic_foundry";
    cfg_.endpoint = fake_.BaseURL();
    cfg_.deployment = "m";
    cfg_.api_key = "k";
    cfg_.max_tokens = 900;
    // 250 products overrun the 200 that the prompt lists, which leaves 50 for the "adicionales
    // omitidos" line. Odd numbers are inactive, yet the expected prompt still has p1, p3 and so
    // on: inactive products are listed, inactive categories are not.
    for (int i = 1; i <= 250; ++i) {
      domain::Product p;
      p.id = "p" + std::to_string(i);
      p.name = "Helado " + std::to_string(i);
      p.category_id = "c1";
      p.is_active = i % 2 == 0;
      products_->all.push_back(p);
    }
    domain::Category helados{};
    helados.id = "c1";
    helados.name = "Helados";
    helados.is_active = true;
    domain::Category old = helados;
    old.id = "c9";
    old.name = "Antigua";
    old.is_active = false;
    categories_->all = {helados, old};
  }
  // Makes a new builder per call over the shared repositories, so a change to products_->fail
  // between two calls is seen by the next one.
  PromotionAI Builder() {
    return PromotionAI(cfg_, std::make_shared<aimodel::ModelAPIService>(cfg_), products_,
                       categories_);
  }

  FakeModelService fake_;
  config::AIModelConfig cfg_;
  std::shared_ptr<ListedProducts> products_ = std::make_shared<ListedProducts>();
  std::shared_ptr<ListedCategories> categories_ = std::make_shared<ListedCategories>();
};

TEST_F(PromotionAITest, PromptWithTheCatalogueAndAnInactiveDraft) {
  // The answer must be queued before the call that consumes it. It gives neither an id nor an
  // active flag, and the draft is expected with an empty id and inactive.
  fake_.QueueText(R"({"name":"2x1 helados","type":"buy_x_get_y","buy_quantity":1,)"
                  R"("get_quantity":1,"category_ids":"c1","days_of_week":"6,7","priority":5})");
  // The blanks around the request are deliberate: the prompt must carry it trimmed after "Usuario:
  // ".
  auto p = Builder().GeneratePromotion(CancelToken::Never(), "  2x1 en helados el fin de semana ");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->name, "2x1 helados");
  EXPECT_EQ(p->type, "buy_x_get_y");
  EXPECT_EQ(p->buy_quantity, 1);
  EXPECT_EQ(p->days_of_week, "6,7");
  EXPECT_FALSE(p->is_active);
  EXPECT_TRUE(p->id.empty());

  auto prompts = fake_.Prompts();
  // Fatal, because the first prompt is indexed right after.
  ASSERT_EQ(prompts.size(), 1u);
  const std::string& prompt = prompts[0];
  std::string lines =
      "Catálogo de categorías (id — nombre):\n- c1 — Helados\n\n"
      "Catálogo de productos (id — nombre — categoría_id):\n";
  // Rebuilds the listing in repository order, p1 to p200, so a change of order, cap or separator
  // breaks the comparison below.
  for (int i = 1; i <= 200; ++i) {
    lines += "- p" + std::to_string(i) + " — Helado " + std::to_string(i) + " — c1\n";
  }
  lines +=
      "... (50 productos adicionales omitidos)\n\nUsuario: 2x1 en helados el fin de semana"
      "\n\nDevuelve solo el JSON solicitado, sin explicaciones.";
  ASSERT_TRUE(prompt.ends_with(lines)) << prompt.substr(prompt.size() - 300);
  EXPECT_EQ(prompt.find("Antigua"), std::string::npos);
  // p201 is the first product past the cap. The blank after the number matches how an id is
  // followed in a listing line.
  EXPECT_EQ(prompt.find("p201 "), std::string::npos);
  // The expected tail holds no such word, so a match has to come from the instructions ahead of
  // the catalogue.
  EXPECT_NE(prompt.find("\"customer\""), std::string::npos);
  EXPECT_TRUE(fake_.Requests()[0].body.starts_with("{\"max_tokens\":900,"));
}

TEST_F(PromotionAITest, FailuresBeforeAndAfterTheModel) {
  // A prompt of nothing but white space is refused before the gateway is contacted, which the
  // empty request list confirms. That check has to stay ahead of the 503 step, which does reach
  // the gateway.
  EXPECT_EQ(Builder().GeneratePromotion(CancelToken::Never(), " \n").error().Message(),
            "prompt vacío");
  EXPECT_TRUE(fake_.Requests().empty());
  products_->fail = Error("disco lleno");
  EXPECT_EQ(Builder().GeneratePromotion(CancelToken::Never(), "x").error().Message(),
            "listando productos: disco lleno");
  // Without this reset the next call would stop at the product listing and never see the 503.
  products_->fail.reset();
  fake_.Queue({503, "ocupado"});
  EXPECT_EQ(Builder().GeneratePromotion(CancelToken::Never(), "x").error().Message(),
            "llamando ai_model: modelo status 503: ocupado");
  // cfg_.enabled is still true here, so it is the null model service that turns the builder off.
  PromotionAI off(cfg_, nullptr, products_, categories_);
  EXPECT_FALSE(off.Enabled());
  EXPECT_EQ(off.GeneratePromotion(CancelToken::Never(), "x").error().Message(),
            "IA no está habilitada; configurá ai_model en setup.json");
}

// The result is dereferenced without a check, so pass a date and time that really exist.
Time At(int64_t y, int m, int d, int h, int min) {
  return *Time::FromLocalCivil(Civil{y, m, d, h, min, 0, 0});
}

TEST(ParsePromotionJSONTest, AnswerTable) {
  const Time now = At(2026, 3, 10, 15, 30);
  // Keys match whatever their case, a null amount becomes 0, the unknown "extra" is ignored, and
  // the code is trimmed and put in upper case. Both day counts start from now: 10 March plus 2 is
  // 12 March, and plus 30 is 9 April, not the 11 April that counting from valid_from would give.
  auto p = ParsePromotionJSON(
      R"({"Name":"Código","TYPE":"promo_code","value":10,"promo_code":"  verano10 ",)"
      R"("min_amount":999000,"max_discount":null,"stackable":true,"require_vip":true,)"
      R"("usage_limit":3,"usage_limit_per_customer":1,"exclude_with":"a,b","extra":[1],)"
      R"("valid_from_days":2,"valid_until_days":30,"time_start":"18:00","time_end":"20:00",)"
      R"("payment_method":"debit","product_ids":"p1,p2","priority":7})",
      now);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->name, "Código");
  EXPECT_EQ(p->type, "promo_code");
  EXPECT_EQ(p->promo_code, "VERANO10");
  EXPECT_EQ(p->min_amount.Value(), 999000);
  EXPECT_EQ(p->max_discount.Value(), 0);
  EXPECT_TRUE(p->stackable);
  EXPECT_TRUE(p->require_vip);
  EXPECT_EQ(p->usage_limit, 3);
  EXPECT_EQ(p->usage_limit_per_customer, 1);
  EXPECT_EQ(p->priority, 7);
  EXPECT_EQ(p->product_ids, "p1,p2");
  EXPECT_EQ(p->valid_from, At(2026, 3, 12, 15, 30));
  EXPECT_EQ(p->valid_until, At(2026, 4, 9, 15, 30));
  EXPECT_FALSE(p->is_active);

  // A valid_until_days of 0 means one year from now, and a missing valid_from_days means now
  // itself.
  auto year = ParsePromotionJSON(R"({"name":"n","type":"n_for_price","valid_until_days":0})", now);
  ASSERT_TRUE(year);
  EXPECT_EQ(year->type, "n_for_price");
  EXPECT_EQ(year->valid_from, now);
  EXPECT_EQ(year->valid_until, At(2027, 3, 10, 15, 30));
  // A negative start is taken as given, one day back to 9 March, and the type is passed on without
  // being checked against a list.
  auto past = ParsePromotionJSON(R"({"name":"n","type":"zzz","valid_from_days":-1})", now);
  ASSERT_TRUE(past);
  EXPECT_EQ(past->valid_from, At(2026, 3, 9, 15, 30));
  EXPECT_EQ(past->type, "zzz");

  struct Bad {
    std::string answer;
    std::string starts;
  };
  // 323 bytes long, so the quoted payload must be cut.
  const std::string fenced = "```json\n{\"name\":\"" + std::string(300, 'x') + "\"}\n```";
  // In order: a missing type, a number in quotes, a fraction, a number for a flag, an array in
  // place of an object, and prose before the JSON. Just the start of the message is compared,
  // which leaves the parser's own detail free to change.
  const Bad bad[] = {
      {R"({"name":"n"})", "la IA no devolvió nombre o tipo de promoción"},
      {R"({"name":"n","type":"percentage","value":"10"})", "parseando JSON de promoción: "},
      {R"({"name":"n","type":"percentage","value":10.5})", "parseando JSON de promoción: "},
      {R"({"name":"n","type":"percentage","stackable":1})", "parseando JSON de promoción: "},
      {"[1]", "parseando JSON de promoción: "},
      {"Aquí va: {}", "parseando JSON de promoción: "},
  };
  for (const auto& b : bad) {
    auto r = ParsePromotionJSON(b.answer, now);
    ASSERT_FALSE(r) << b.answer;
    EXPECT_TRUE(r.error().Message().starts_with(b.starts)) << r.error().Message();
  }
  auto r = ParsePromotionJSON(fenced, now);
  ASSERT_FALSE(r);
  // The error quotes the raw answer, code fence included, up to 200 bytes and then "...".
  EXPECT_TRUE(r.error().Message().ends_with("(payload=" + fenced.substr(0, 200) + "...)"))
      << r.error().Message();
  // Ten bytes fit, so the payload is quoted whole and without dots.
  auto shortp = ParsePromotionJSON(R"({"name":1})", now);
  EXPECT_TRUE(shortp.error().Message().ends_with(R"((payload={"name":1}))"));
}

}  // namespace
}  // namespace pos::service
