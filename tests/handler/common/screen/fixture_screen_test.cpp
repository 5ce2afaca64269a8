// A new screen written with the toolkit: its routes bound in a line each (an unreadable form
// refused by the binding), a form read with the one number reader, a redirect with an escaped
// message, and a page on the skeleton.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "handler/common/screen/answers.h"
#include "handler/common/screen/figures.h"
#include "handler/common/screen/forms.h"
#include "handler/common/screen/screen.h"
#include "handler/common/view/view.h"
#include "server/router.h"

namespace pos::screen {
namespace {

class CounterScreen {
 public:
  Status RegisterRoutes(server::Router& mux) {
    return mux.HandleAll({{"GET /counter", Bind(this, &CounterScreen::Show)},
                          {"POST /counter/add", BindForm(this, &CounterScreen::Add)}});
  }
  void Show(const server::Request&, server::Response& w) {
    view::RenderTemplate(w, "ayuda.html",
                         view::Model{{"Message", "Total " + std::to_string(total_)}});
  }
  void Add(const server::Request& r, server::Response& w) {
    auto n = ReadFigureField(r, {"n", "Cantidad", {FigureKind::kCount, 1000}}, 1);
    if (!n) return w.Error(n.error().Message(), 400);
    total_ += *n;
    SeeOther(r, w, Target("/counter", {{"msg", "Sumado & listo"}}));
  }

 private:
  int64_t total_ = 0;
};

TEST(FixtureScreen, BindsRoutesReadsFormsRedirectsAndRendersOnTheSkeleton) {
  CounterScreen screen;
  server::Router mux;
  ASSERT_TRUE(screen.RegisterRoutes(mux));

  server::Response added = mux.Serve(server::NewFormRequest("POST", "/counter/add", "n=%2041"));
  EXPECT_EQ(added.status, 303);
  EXPECT_EQ(added.Header("Location"), "/counter?msg=Sumado+%26+listo");
  server::Response refused = mux.Serve(server::NewFormRequest("POST", "/counter/add", "n=x"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Cantidad inválida: \"x\" en «Cantidad»\n");
  mux.Serve(server::NewFormRequest("POST", "/counter/add", "n=+"));  // blank: one
  // A broken escape never reaches the method: it is no missing value to count as 1.
  server::Response broken = mux.Serve(server::NewFormRequest("POST", "/counter/add", "n=%zz"));
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body, "formulario ilegible\n");

  server::Response page = mux.Serve(server::NewRequest("GET", "/counter"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Total 42"), std::string::npos);
  EXPECT_NE(page.body.find("/static/js/theme.js"), std::string::npos);  // the page head
  EXPECT_NE(page.body.find("/static/js/page.js"), std::string::npos);   // the page end

  EXPECT_EQ(mux.Serve(server::NewRequest("GET", "/counter/add")).status, 405);
}

}  // namespace
}  // namespace pos::screen
