/*
 * Serves two console sections, one that sends a test prompt to the AI model and one that answers a
 * typed question with a query result. Install registers the default forms and the POST routes and
 * stores the console through which both handlers render, so it has to run before either handles a
 * request. Each handler gathers the outcome in a form view and passes it to RenderSection, where
 * it takes the place of the default form. Bad input and service failures appear as text inside
 * that page, not as an HTTP error status.
 */
#include "handler/console/ai/ai_screens.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "aimodel/model_api.h"
#include "base/text.h"
#include "handler/common/screen/answers.h"
#include "handler/common/screen/figure_fields.h"
#include "handler/common/screen/screen.h"
#include "handler/console/admin/admin_forms.h"
#include "handler/console/admin/admin_handler.h"
#include "platform/httpclient/url.h"
#include "service/aiquery/ai_query_service.h"

namespace pos::handler::admin_ai {

namespace {

// The one provider ModelTest accepts. The test also applies to the configured provider when the
// field is left blank.
constexpr std::string_view kProvider = "anthropic_foundry";

// The steady clock is not moved by changes to the system time. Fractions are cut off, so a call
// under one millisecond counts as 0.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A card is shown once something was tried: an error, a duration or an answer.
bool HasResult(const view::Model& form, std::string_view answer_key) {
  // The duration alone would miss a call that rounds to 0. The three keys must already exist with
  // these types: the form is const, so a lookup cannot add them, and get throws on another type.
  return !form["Error"].get<std::string>().empty() || form["DurationMs"].get<int64_t>() != 0 ||
         !form[std::string(answer_key)].get<std::string>().empty();
}

}  // namespace

std::string NormalizedEndpoint(std::string_view endpoint) {
  // Blanks go first, since a blank after the final slash would hide it from the loop. The rest is
  // kept as typed, upper and lower case included.
  std::string_view s = text::TrimSpace(endpoint);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

bool EndpointAllowed(std::string_view endpoint) {
  auto url = httpclient::ParseURL(text::TrimSpace(endpoint));
  if (!url) return false;
  // Over https any host will do, as long as one is named; plain http is limited to this machine
  // below.
  if (url->scheme == "https") return !url->host.empty();
  // No credentials in the address: a user part could name the loopback.
  return url->scheme == "http" && !url->has_userinfo && httpclient::IsLoopbackHost(url->host);
}

AIScreens::AIScreens(AIScreensDeps deps) : deps_(std::move(deps)) {}

Status AIScreens::Install(admin::AdminHandler& console, server::Router& mux) {
  deps_.console = &console;
  // The fillers and routes hold this pointer, so the object must neither move nor be destroyed
  // while the console or router can still call them.
  auto models = console.AddSection("ai_models", [this](const server::Request&, view::Model& data) {
    data["Form"] = DefaultModelForm();
  });
  // A failed registration stops here, before any route is added.
  if (!models) return models;
  auto query = console.AddSection("ai_query", [this](const server::Request&, view::Model& data) {
    data["Form"] = DefaultQueryForm();
  });
  if (!query) return query;
  return mux.HandleAll({
      {"/admin/ai-models/test", screen::Bind(this, &AIScreens::ModelTest)},
      {"/admin/ai-query", screen::Bind(this, &AIScreens::Query)},
  });
}

bool AIScreens::ModelEnabled() const {
  // The client is optional: without one the screen still renders and shows the model as not
  // enabled.
  return deps_.model != nullptr && deps_.model->Enabled();
}

bool AIScreens::QueryEnabled() const {
  return deps_.query != nullptr && deps_.query->Enabled();
}

view::Model AIScreens::DefaultModelForm() const {
  // Copied by value, because the configuration returned by Current may be released once this
  // statement ends.
  const config::AIModelConfig ai = deps_.cfg->Current()->ai_model;
  // The page learns whether a key is stored, not the key itself. Prompt and the result keys start
  // with plain values so that HasResult and the template find them.
  return {{"Enabled", ModelEnabled()},
          {"Provider", ai.provider},
          {"Endpoint", ai.endpoint},
          {"Deployment", ai.deployment},
          {"HasAPIKey", !text::TrimSpace(ai.api_key).empty()},
          {"MaxTokens", ai.max_tokens},
          {"Prompt", kDefaultTestPrompt},
          {"Response", ""},
          {"Error", ""},
          {"DurationMs", 0},
          {"HasResult", false}};
}

view::Model AIScreens::DefaultQueryForm() const {
  return {{"Enabled", QueryEnabled()}};
}

void AIScreens::ModelTest(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const config::AIModelConfig ai = deps_.cfg->Current()->ai_model;
  std::string provider = text::Trim(r.FormValue("provider"));
  const std::string endpoint = text::Trim(r.FormValue("endpoint"));
  const std::string deployment = text::Trim(r.FormValue("deployment"));
  std::string prompt = text::Trim(r.FormValue("prompt"));
  auto typed_budget = screen::ReadFigureField(r, screen::fields::kModelMaxTokens, ai.max_tokens);
  // An unreadable figure becomes 0 here and then the default budget, but the first branch below
  // stops before the model is asked.
  int64_t budget = typed_budget.value_or(0);
  // Only provider, budget and prompt have a fallback; a blank endpoint or deployment is passed on
  // blank.
  if (provider.empty()) provider = ai.provider;
  if (budget <= 0) budget = kDefaultTestBudget;
  if (prompt.empty()) prompt = kDefaultTestPrompt;
  // The stored key goes only where it was configured to go.
  std::string key = text::Trim(r.FormValue("api_key"));
  // A typed key wins. The stored one steps in when the address matches the configured one, a
  // trailing slash aside; for another address the key stays empty and the call goes out without
  // it.
  if (key.empty() && NormalizedEndpoint(endpoint) == NormalizedEndpoint(ai.endpoint)) {
    key = text::Trim(ai.api_key);
  }

  // Starts from the defaults and lays the typed values over them, so that the operator's entries
  // survive an error.
  view::Model form = DefaultModelForm();
  form["Provider"] = provider;
  form["Endpoint"] = endpoint;
  form["Deployment"] = deployment;
  form["MaxTokens"] = budget;
  form["Prompt"] = prompt;
  // The branches run from input errors to the call itself: only the first problem is shown, and
  // the model is asked only when none is found.
  if (!typed_budget) {
    // Puts back the text as typed in place of the default budget, so that the operator can correct
    // it.
    form["MaxTokens"] = r.FormValue("max_tokens");
    form["Error"] = typed_budget.error().Message();
  } else if (provider != kProvider) {
    form["Error"] = "provider no soportado en esta versión";
  } else if (!endpoint.empty() && !EndpointAllowed(endpoint)) {
    form["Error"] = "el endpoint debe usar https (http solo hacia este equipo)";
  } else if (deps_.model == nullptr) {
    // Without a model client there is nothing to try: the section as it first shows.
    form = DefaultModelForm();
  } else {
    const auto start = std::chrono::steady_clock::now();
    auto answer =
        deps_.model->AskAnthropicFoundry(r.Done(), endpoint, deployment, key, prompt, budget);
    form["DurationMs"] = MillisecondsSince(start);
    if (answer) {
      form["Response"] = *answer;
    } else {
      form["Error"] = answer.error().Message();
    }
  }
  form["HasResult"] = HasResult(form, "Response");
  deps_.console->RenderSection(r, w, "ai_models", &form, "");
}

void AIScreens::Query(const server::Request& r, server::Response& w) {
  if (!screen::RequirePost(r, w)) return;
  const std::string question = text::Trim(r.FormValue("question"));
  // The result keys are filled in before the branches, so a refused question renders with the same
  // keys as an answered one.
  view::Model form = {{"Enabled", QueryEnabled()},
                      {"Question", question},
                      {"SQL", ""},
                      {"Answer", ""},
                      {"Columns", view::Model::array()},
                      {"Rows", view::Model::array()},
                      {"HasRows", false},
                      {"RowCount", 0},
                      {"Truncated", false},
                      {"Error", ""},
                      {"DurationMs", 0}};
  // Tested before the question, so a missing service is reported even when the field is blank.
  if (deps_.query == nullptr) {
    form["Error"] = "servicio IA no inicializado";
  } else if (question.empty()) {
    form["Error"] = "escriba una pregunta";
  } else {
    const auto start = std::chrono::steady_clock::now();
    auto result = deps_.query->Ask(r.Done(), question);
    // Set before the result is examined, so a failed call shows its duration too.
    form["DurationMs"] = MillisecondsSince(start);
    if (!result) {
      form["Error"] = result.error().Message();
    } else {
      form["Answer"] = result->answer;
      const domain::QueryResult& q = result->query;
      form["SQL"] = q.sql;
      form["Columns"] = q.columns;
      view::Model rows = view::Model::array();
      // Each row is wrapped in an object, which lets the template reach its values by the name
      // "Cells".
      for (const auto& row : q.rows) rows.push_back({{"Cells", row}});
      // Must be read before the move on the next line empties rows.
      form["HasRows"] = !rows.empty();
      form["Rows"] = std::move(rows);
      // Taken from the service's own count, not from the number of rows listed.
      form["RowCount"] = q.row_count;
      form["Truncated"] = q.truncated;
    }
  }
  form["HasResult"] = HasResult(form, "SQL");
  deps_.console->RenderSection(r, w, "ai_query", &form, "");
}

}  // namespace pos::handler::admin_ai
