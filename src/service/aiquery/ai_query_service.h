#pragma once
// Plain-language data questions: the model writes one read-only query from the question and
// the map of both databases, the guarded runner runs it, and the model words a short answer
// from at most 50 rows of the result. What leaves the system: the question, the table and
// column names and those rows.
//
// Stateless and safe for concurrent questions. The answer is outside text: whoever shows it
// escapes it like any other.
#include <memory>
#include <string>
#include <string_view>

#include "aimodel/model_api.h"
#include "base/cancel.h"
#include "base/error.h"
#include "domain/readonly_query.h"

namespace pos::service {

struct AIQueryResult {
  std::string question;  // trimmed
  domain::QueryResult query;
  std::string answer;  // trimmed; empty when the answer step failed
};

class AIQueryService {
 public:
  // `model` may be null (then not enabled).
  AIQueryService(std::shared_ptr<const aimodel::ModelAPIService> model,
                 std::shared_ptr<domain::QueryableData> data);

  bool Enabled() const;
  Result<AIQueryResult> Ask(const CancelToken& cancel, std::string_view question) const;

  static constexpr int64_t kSQLTokens = 400;
  static constexpr int64_t kAnswerTokens = 500;

 private:
  std::shared_ptr<const aimodel::ModelAPIService> model_;
  std::shared_ptr<domain::QueryableData> data_;
};

}  // namespace pos::service
