/*
 * Pins down how a screen answers without a page: a redirect address built with escaped query
 * values, the 303 that carries it, and the 405 for methods other than POST. Each case fills its
 * own Response directly, with no router involved.
 */
#include "handler/common/screen/answers.h"

#include <gtest/gtest.h>

namespace pos::screen {
namespace {

TEST(Target, EscapesValuesAndSkipsEmptyOnes) {
  EXPECT_EQ(Target("/admin", {{"section", "products"}, {"msg", "Producto creado"}}),
            "/admin?section=products&msg=Producto+creado");
  EXPECT_EQ(Target("/admin", {{"section", "x"}, {"msg", ""}}), "/admin?section=x");
  // The address already has a query, so the pair joins it with & instead of a second ?.
  EXPECT_EQ(Target("/admin?section=a", {{"msg", "Error: a&b #1 100%"}}),
            "/admin?section=a&msg=Error%3A+a%26b+%231+100%25");
  EXPECT_EQ(Target("/p", {{"id", "a\r\nSet-Cookie: x"}}), "/p?id=a%0D%0ASet-Cookie%3A+x");
}

TEST(SeeOther, NeverWritesControlBytesIntoLocation) {
  server::Request r = server::NewRequest("POST", "/x");
  server::Response w;
  // The literal is split after \xAD because a hex escape swallows every hex digit after it, and
  // the a of "as" is one.
  SeeOther(r, w,
           "/admin?section=categor\xC3\xAD"
           "as&x=a\r\nb");
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(w.Header("Location"), "/admin?section=categor%C3%ADas&x=a%0D%0Ab");
}

TEST(RequirePost, RefusesOtherMethodsWithAllow) {
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    server::Request r = server::NewRequest(method, "/x");
    server::Response w;
    EXPECT_FALSE(RequirePost(r, w));
    EXPECT_EQ(w.status, 405);
    EXPECT_EQ(w.Header("Allow"), "POST");
    EXPECT_EQ(w.body, "Metodo no permitido\n");
  }
  server::Request post = server::NewRequest("POST", "/x");
  server::Response w;
  EXPECT_TRUE(RequirePost(post, w));
  // Acceptance leaves the response at its default status, free for the handler to fill.
  EXPECT_EQ(w.status, 200);
}

}  // namespace
}  // namespace pos::screen
