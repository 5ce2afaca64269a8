// A new till screen written with the screen toolkit in a few lines: its routes, the signed-in
// session and the open shift of the real shift service, and a page of its own on the page
// skeleton. The shift is opened through the service and closed behind its back with plain SQL
// on the same database, as fixtures and the wipe do: the screen must follow both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "handler/till/pos/till.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "support/temp_dir.h"

namespace pos::handler {
namespace {

constexpr char kShiftPage[] = R"tmpl({{%AUTOESCAPE context="HTML"}}<!DOCTYPE html>
<html lang="es"><head>{{>PAGE_HEAD}}<title>Jornada</title></head>
<body>{{#Shift}}<p class="shift">Jornada {{ID}} de {{User}}</p>{{/Shift}}
{{#NOT_Shift}}<p class="none">Sin jornada abierta</p>{{/NOT_Shift}}{{>PAGE_END}}</body></html>
)tmpl";

class ShiftBannerScreen {
 public:
  ShiftBannerScreen(std::shared_ptr<service::ShiftService> shifts,
                    std::shared_ptr<const view::TemplateSet> pages)
      : shifts_(std::move(shifts)), pages_(std::move(pages)) {}
  Status RegisterRoutes(server::Router& mux) {
    return mux.Handle("GET /fixture/shift", screen::Bind(this, &ShiftBannerScreen::Show));
  }
  void Show(const server::Request& r, server::Response& w) {
    auto session = screen::CurrentSession(nullptr, r);
    view::Model m = view::Model::object();
    if (auto shift = screen::OpenShiftOrNone(shifts_.get())) {
      m["Shift"] = {{"ID", shift->id}, {"User", session ? session->user : "cajero"}};
    } else {
      m["Shift"] = nullptr;
    }
    view::RenderTemplate(w, *pages_, "fixture_shift.html", m);
  }

 private:
  std::shared_ptr<service::ShiftService> shifts_;
  std::shared_ptr<const view::TemplateSet> pages_;
};

TEST(TillFixtureScreen, FollowsTheOpenShiftOnThePageSkeleton) {
  ::pos::testing::TempDir dir("pos-till-screen");
  auto till = testing::Till::Create(dir.path() + "/till");
  ASSERT_TRUE(till) << till.error().Message();

  std::vector<view::TemplateSource> sources(view::EmbeddedTemplates().begin(),
                                            view::EmbeddedTemplates().end());
  sources.push_back({"fixture_shift.html", kShiftPage});
  auto pages = view::TemplateSet::Build(sources);
  ASSERT_TRUE(pages) << pages.error().Message();
  ShiftBannerScreen screen((*till)->shift, *pages);
  server::Router mux;
  ASSERT_TRUE(screen.RegisterRoutes(mux));
  auto show = [&] { return mux.Serve(server::NewRequest("GET", "/fixture/shift")); };

  server::Response none = show();
  EXPECT_EQ(none.status, 200);
  EXPECT_NE(none.body.find("Sin jornada abierta"), std::string::npos) << none.body;
  EXPECT_NE(none.body.find("/static/js/theme.js"), std::string::npos);  // the page head
  EXPECT_NE(none.body.find("/static/js/page.js"), std::string::npos);   // the page end

  ASSERT_TRUE((*till)->OpenShift());
  auto open = (*till)->shift->GetCurrentShift();
  ASSERT_TRUE(open && open->has_value());
  server::Response opened = show();
  EXPECT_NE(opened.body.find("Jornada " + (*open)->id + " de cajero"), std::string::npos)
      << opened.body;

  ASSERT_TRUE((*till)->tx.Exec("UPDATE shifts SET status = 'closed'"));
  server::Response closed = show();
  EXPECT_NE(closed.body.find("Sin jornada abierta"), std::string::npos) << closed.body;
  EXPECT_EQ(closed.body.find("class=\"shift\""), std::string::npos);
}

}  // namespace
}  // namespace pos::handler
