/*
 * Answers a plain-language question in two model calls with a database query between them. Ask
 * hands the cancel token to each of those steps and stops at the first error, except in the last
 * step, which only adds wording to rows already fetched.
 */
#include "service/aiquery/ai_query_service.h"

#include <utility>

#include "base/text.h"
#include "service/aiquery/prompts.h"

namespace pos::service {

AIQueryService::AIQueryService(std::shared_ptr<const aimodel::ModelAPIService> model,
                               std::shared_ptr<domain::QueryableData> data)
    : model_(std::move(model)), data_(std::move(data)) {}

bool AIQueryService::Enabled() const {
  return model_ != nullptr && model_->Enabled();
}

Result<AIQueryResult> AIQueryService::Ask(const CancelToken& cancel,
                                          std::string_view question_in) const {
  // The cheap checks come first, so a blank question or a disabled model costs neither a schema
  // read nor a model call.
  std::string question = text::Trim(question_in);
  if (question.empty()) return Fail("la pregunta está vacía");
  if (!Enabled()) return Fail("api de modelos IA no configurada");
  if (!data_) return Fail("leyendo esquema", Error("database not configured"));
  auto schema = data_->QueryableSchema(cancel);
  if (!schema) return Fail("leyendo esquema", schema.error());
  auto reply = model_->AskWithTokens(cancel, BuildSQLGenPrompt(*schema, question), kSQLTokens);
  if (!reply) return Fail("generando SQL", reply.error());
  std::string sql = ExtractSQL(*reply);
  if (sql.empty()) return Fail("el modelo no devolvió una consulta SQL utilizable");
  auto result = data_->RunReadOnlyQuery(cancel, sql);
  if (!result) return Fail("la consulta generada falló", result.error());

  // The rows are moved into out, so the answer prompt below must read out.query; result is spent
  // by then.
  AIQueryResult out{question, std::move(*result), {}};
  // A failed answer step still leaves the administrator the query and its rows.
  if (auto answer =
          model_->AskWithTokens(cancel, BuildAnswerPrompt(question, out.query), kAnswerTokens)) {
    out.answer = text::Trim(*answer);
  }
  return out;
}

}  // namespace pos::service
