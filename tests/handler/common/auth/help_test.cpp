#include <gtest/gtest.h>

#include <memory>

#include "handler/common/auth/help_handler.h"
#include "handler/common/view/view.h"
#include "server/router.h"

namespace pos::handler {
namespace {

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

class Help : public ::testing::Test {
 protected:
  Help() {
    config::Config cfg;
    cfg.company.name = "Heladería Sur";
    handler_ = std::make_unique<HelpHandler>(
        std::make_shared<config::ConfigStore>(cfg, "setup.json"), config::TemaConfig{});
    EXPECT_TRUE(handler_->RegisterRoutes(router_));
  }
  std::unique_ptr<HelpHandler> handler_;
  server::Router router_;
};

TEST_F(Help, ThePageAndItsSections) {
  auto res = router_.Serve(server::NewRequest("GET", "/ayuda"));
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(Contains(res.body, "<title>Ayuda — Heladería Sur</title>"));
  EXPECT_TRUE(Contains(res.body, "Ayuda del Sistema"));
  for (std::string anchor :
       {"#inicio", "#ventas", "#configuracion", "#administracion", "#herramientas"}) {
    EXPECT_TRUE(Contains(res.body, "href=\"" + anchor + "\"")) << anchor;
  }
  EXPECT_TRUE(Contains(res.body, "Sistema POS v1.0"));
  EXPECT_FALSE(Contains(res.body, "class=\"banner\""));
}

TEST_F(Help, TheMessageBannerIsEscaped) {
  auto res =
      router_.Serve(server::NewRequest("POST", "/ayuda?msg=Productos+creados+%3Cb%3E12%3C%2Fb%3E"));
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(Contains(res.body, "class=\"banner\""));
  EXPECT_TRUE(Contains(res.body, "Productos creados &lt;b&gt;12&lt;/b&gt;")) << res.body;
}

TEST(AuthTemplates, StartWithTheEscapingPragma) {
  for (std::string_view name : {"login.html", "ayuda.html"}) {
    bool found = false;
    for (const auto& src : view::EmbeddedTemplates()) {
      if (src.name != name) continue;
      found = true;
      EXPECT_TRUE(src.text.starts_with("{{%AUTOESCAPE context=\"HTML\"}}")) << name;
    }
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace pos::handler
