// Data questions end to end against a fake model gateway and real (temporary) databases: the
// two prompts, the SQL taken from the reply, and what each failing step reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes/fake_model_service.h"
#include "platform/db/readonly_query.h"
#include "service/aiquery/ai_query_service.h"
#include "service/aiquery/prompts.h"
#include "support/temp_dir.h"

namespace pos::service {
namespace {

using fakes::FakeModelService;

// Runs the real service and model client against a fake gateway and two temporary databases,
// products in one and sales in the other. Each test queues replies in the order the service asks
// for them: the SQL first, then the answer in words. Members are destroyed in reverse order, so
// the service goes before the databases, the folder and the fake it was built on.
class AIQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    mt_ = *db::OpenMtDB(dir_.File("mt.db"));
    tx_ = *db::OpenTxDB(dir_.File("tx.db"));
    ASSERT_TRUE(mt_.Exec("CREATE TABLE products (id TEXT, name TEXT, price INTEGER)"));
    ASSERT_TRUE(tx_.Exec("CREATE TABLE sales (id TEXT, total INTEGER)"));
    // Counts x from 1 to 120, giving rows s1 with 100 up to s120 with 12000. That is more than the
    // 50 rows shown to the model and fewer than the 500 a query may return, so the two limits can
    // be told apart.
    ASSERT_TRUE(
        tx_.Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 120) "
                 "INSERT INTO sales SELECT 's' || x, x * 100 FROM c"));
    config::AIModelConfig cfg;
    cfg.enabled = true;
    cfg.provider = "anthropic_foundry";
    cfg.endpoint = fake_.BaseURL();
    cfg.deployment = "m";
    cfg.api_key = "k";
    model_ = std::make_shared<aimodel::ModelAPIService>(cfg);
    service_ = std::make_unique<AIQueryService>(
        model_, std::make_shared<db::ReadOnlyQueryRunner>(mt_, tx_, tx_.Path()));
  }

  // An unexpected success is recorded as a failure and gives an empty string, so error() is not
  // read from a result that holds a value.
  std::string ErrorOf(std::string_view question) {
    auto r = service_->Ask(CancelToken::Never(), question);
    EXPECT_FALSE(r.has_value());
    return r ? "" : r.error().Message();
  }

  FakeModelService fake_;
  pos::testing::TempDir dir_{"pos-aiquery"};
  db::MtDB mt_;
  db::TxDB tx_;
  std::shared_ptr<aimodel::ModelAPIService> model_;
  std::unique_ptr<AIQueryService> service_;
};

TEST_F(AIQueryTest, TwoRepliesWithTheFiftyRowPrompt) {
  // ORDER BY fixes which 50 rows the second prompt shows.
  fake_.QueueText("```sql\nSELECT id, total FROM tx.sales ORDER BY total\n```");
  fake_.QueueText("  Hubo 120 ventas.  ");
  auto r = service_->Ask(CancelToken::Never(), "  ¿cuántas ventas hubo?  ");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->question, "¿cuántas ventas hubo?");
  // The reply had no LIMIT, so one is appended; all 120 rows fit under it.
  EXPECT_EQ(r->query.sql, "SELECT id, total FROM tx.sales ORDER BY total LIMIT 500");
  EXPECT_EQ(r->query.rows.size(), 120u);
  EXPECT_EQ(r->answer, "Hubo 120 ventas.");

  auto prompts = fake_.Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], BuildSQLGenPrompt("products(id, name, price)\ntx.sales(id, total)\n",
                                          "¿cuántas ventas hubo?"));
  EXPECT_NE(prompts[0].find("Esquema disponible (tabla(columnas)):\nproducts(id, name, price)\n"
                            "tx.sales(id, total)\n\nPregunta: ¿cuántas ventas hubo?\n\nSQL:"),
            std::string::npos);
  // Builds "s1 | 100" to "s50 | 5000", the first 50 rows by total. The other 70 appear in the
  // prompt only as the truncation line.
  std::string rows;
  for (int i = 1; i <= 50; ++i)
    rows += "s" + std::to_string(i) + " | " + std::to_string(i * 100) + "\n";
  EXPECT_EQ(prompts[1],
            "Responde la pregunta del usuario en español, de forma breve y clara, usando SOLO los "
            "datos de la tabla de resultados.\nSi la tabla está vacía, dilo. No inventes datos. "
            "Formatea los montos como pesos cuando corresponda.\n\nPregunta: ¿cuántas ventas "
            "hubo?\n\nColumnas: id | total\nResultados (máx 50 filas mostradas):\n" +
                rows + "(resultados truncados)\n\nRespuesta:");
  auto budgets = fake_.Requests();
  // Checking the start of the body also fixes max_tokens as its first key: 400 for the SQL step,
  // 500 for the answer.
  EXPECT_TRUE(budgets[0].body.starts_with("{\"max_tokens\":400,"));
  EXPECT_TRUE(budgets[1].body.starts_with("{\"max_tokens\":500,"));
}

TEST_F(AIQueryTest, EmptyResultAndFailedAnswerStep) {
  fake_.QueueText("Aquí está la consulta: SELECT id FROM products");
  // Only the second request fails. The rows are already in hand by then, so Ask still succeeds and
  // leaves the answer empty.
  fake_.Queue({500, "caído"});
  auto r = service_->Ask(CancelToken::Never(), "productos");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->query.sql, "SELECT id FROM products LIMIT 500");
  EXPECT_EQ(r->answer, "");
  // The products table has no rows, yet the answer step still runs, with neither row lines nor a
  // truncation line.
  EXPECT_TRUE(fake_.Prompts()[1].ends_with(
      "Columnas: id\nResultados (máx 50 filas mostradas):\n\nRespuesta:"));
}

TEST_F(AIQueryTest, EachFailingStep) {
  // Has to come first: the check below needs a fake that has received no request yet.
  EXPECT_EQ(ErrorOf(" \n "), "la pregunta está vacía");
  EXPECT_TRUE(fake_.Requests().empty());

  // Each case from here queues one reply, because the failure stops Ask before the answer step. A
  // spare reply would be taken by the next case.
  fake_.QueueText("No sé responder eso.");
  EXPECT_EQ(ErrorOf("p"),
            "la consulta generada falló: la consulta debe comenzar con SELECT o WITH");
  fake_.QueueText("SELECT 1; DELETE FROM products");
  EXPECT_EQ(ErrorOf("p"), "la consulta generada falló: solo se permite una sola sentencia SELECT");
  // Opens with WITH and is a single statement, so only the keyword check can refuse it.
  fake_.QueueText("WITH t AS (SELECT 1) DELETE FROM products");
  EXPECT_EQ(ErrorOf("p"),
            "la consulta generada falló: la palabra clave \"DELETE\" no está permitida en "
            "consultas de solo lectura");
  fake_.QueueText("```\n```");
  EXPECT_EQ(ErrorOf("p"), "el modelo no devolvió una consulta SQL utilizable");
  // The status is 200 and there is usable text, but the error object in the body takes precedence.
  fake_.Queue({200, R"({"content":[{"type":"text","text":"x"}],"error":{"message":"cuota"}})"});
  EXPECT_EQ(ErrorOf("p"), "generando SQL: cuota");

  AIQueryService off(nullptr, nullptr);
  EXPECT_FALSE(off.Enabled());
  EXPECT_EQ(off.Ask(CancelToken::Never(), "p").error().Message(),
            "api de modelos IA no configurada");
}

TEST(ExtractSQLTest, Replies) {
  struct Case {
    const char* reply;
    const char* want;
  };
  // A fenced reply gives the fence's content without a leading "sql" tag, and text after the
  // closing fence is dropped. An unfenced reply is cut at the first "select" or "with" in either
  // case, even inside a longer word, hence "without fence". With neither, the whole text is
  // returned and refusing it is left to the query check.
  const Case cases[] = {
      {"```sql\nSELECT count(*) FROM tx.sales\n```", "SELECT count(*) FROM tx.sales"},
      {"```\nSELECT 1\n```\nEspero que sirva", "SELECT 1"},
      {"Aquí está la consulta: SELECT * FROM products", "SELECT * FROM products"},
      {"with t as (select 1) select * from t", "with t as (select 1) select * from t"},
      {"Una consulta without fence", "without fence"},
      {"```SELECT 1```", "SELECT 1"},
      {"```sql select\nSELECT 2\n```", "select\nSELECT 2"},
      {"", ""},
      {"```sql\n```", ""},
      {"solo prosa", "solo prosa"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractSQL(c.reply), c.want) << c.reply;
}

}  // namespace
}  // namespace pos::service
