#include <gtest/gtest.h>

#include <cstdlib>

#include "base/json.h"
#include "config/config.h"
#include "config/fixture.h"
#include "crypto/crypto.h"

namespace pos::config {
namespace {

class Environment : public testing::ConfigFolder {
 protected:
  Result<Config> LoadAI(const std::string& ai_section) {
    Write("setup.json", R"({"company":{"id":"c1","branch_id":"b1"},"terminal":{"id":"t1"},)"
                        R"("auth":{"session_secret":"s"},"ai_model":)" +
                            ai_section + "}");
    return Load(Path("setup.json"));
  }
  json::Value SavedAI() {
    auto doc = json::Parse(ReadFile("setup.json"));
    return doc ? (*doc)["ai_model"] : json::Value();
  }
};

TEST_F(Environment, ModelSettingsOverrideInMemoryOnly) {
  ::setenv("AI_MODEL_ENDPOINT", "  https://env.example/  ", 1);
  ::setenv("AI_MODEL_API_KEY", "env-key", 1);
  ::setenv("AI_MODEL_DEPLOYMENT", "   ", 1);  // blank: ignored
  auto cfg = LoadAI(R"({"endpoint":"https://file.example/","deployment":"modelo"})");
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->ai_model.endpoint, "https://env.example/");
  EXPECT_EQ(cfg->ai_model.deployment, "modelo");
  EXPECT_EQ(cfg->ai_model.api_key, "env-key");
  EXPECT_TRUE(cfg->ai_model.enabled);  // the environment completed the trio

  // Save (and any encoding of the record) writes the file's own values.
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  json::Value ai = SavedAI();
  EXPECT_EQ(ai["endpoint"], "https://file.example/");
  EXPECT_EQ(ai["deployment"], "modelo");
  EXPECT_EQ(ai["api_key"], "");
  EXPECT_EQ(ai["enabled"], false);
  EXPECT_EQ(ReadFile("setup.json").find("env-key"), std::string::npos);
  EXPECT_EQ(EncodeJSON(*cfg).find("env-key"), std::string::npos);
  // The live record keeps the environment's values after saving.
  EXPECT_EQ(cfg->ai_model.api_key, "env-key");

  // A value changed since the load (a settings screen) is the new file value.
  cfg->ai_model.api_key = "typed-key";
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  ai = SavedAI();
  EXPECT_EQ(ai["api_key"], "typed-key");
  EXPECT_EQ(ai["enabled"], true);
  EXPECT_EQ(ai["endpoint"], "https://file.example/");
}

TEST_F(Environment, ModelIsEnabledWhenTheFileHasAllThree) {
  auto cfg = LoadAI(R"({"enabled":false,"endpoint":"e","deployment":"d","api_key":"k"})");
  ASSERT_TRUE(cfg);
  EXPECT_TRUE(cfg->ai_model.enabled);
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  EXPECT_EQ(SavedAI()["enabled"], true);  // the file alone switches it on

  auto partial = LoadAI(R"({"enabled":false,"endpoint":"e","deployment":"d"})");
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->ai_model.enabled);
}

TEST_F(Environment, RootPasswordFromEnvironment) {
  auto cfg = LoadAI("{}");
  ASSERT_TRUE(cfg);
  cfg->auth.root_password_hash = "";
  EXPECT_EQ(cfg->auth.RootPasswordHashResolved(), "");

  auto stored = *crypto::BcryptHash("guardada", 4);
  ::setenv("POS_ROOT_PASSWORD_HASH", (" " + stored + " ").c_str(), 1);
  EXPECT_EQ(cfg->auth.RootPasswordHashResolved(), stored);

  // A plain value is hashed in memory, once; the plain text itself is never handed out.
  ::setenv("POS_ROOT_PASSWORD_HASH", "clave-env", 1);
  std::string first = cfg->auth.RootPasswordHashResolved();
  EXPECT_TRUE(crypto::IsBcryptHash(first)) << first;
  EXPECT_TRUE(crypto::BcryptVerify(first, "clave-env"));
  EXPECT_EQ(cfg->auth.RootPasswordHashResolved(), first);

  // It is read afresh on every call, and never saved.
  ASSERT_TRUE(Save(Path("setup.json"), &*cfg));
  EXPECT_EQ(ReadFile("setup.json").find("clave-env"), std::string::npos);
  EXPECT_EQ(ReadFile("setup.json").find("$2"), std::string::npos);
  ::unsetenv("POS_ROOT_PASSWORD_HASH");
  cfg->auth.root_password_hash = " " + stored;
  EXPECT_EQ(cfg->auth.RootPasswordHashResolved(), stored);
}

}  // namespace
}  // namespace pos::config
