#include "server/http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pos::server {
namespace {

TEST(Request, QueryAndFormValues) {
  Request r = NewFormRequest("POST", "/pos/pay?method=efectivo&id=1&id=2",
                             "method=tarjeta&amount=1%2E200&note=caf%C3%A9+con+leche&empty=");
  EXPECT_EQ(r.path, "/pos/pay");
  EXPECT_EQ(r.raw_query, "method=efectivo&id=1&id=2");
  EXPECT_EQ(r.Query("method"), "efectivo");
  // Body fields come first, as forms are read everywhere.
  EXPECT_EQ(r.FormValue("method"), "tarjeta");
  EXPECT_EQ(r.PostFormValue("method"), "tarjeta");
  EXPECT_EQ(r.FormValue("id"), "1");
  EXPECT_EQ(r.PostFormValue("id"), "");
  EXPECT_EQ(r.FormValues("id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(r.FormValues("method"), (std::vector<std::string>{"tarjeta", "efectivo"}));
  EXPECT_EQ(r.FormValue("amount"), "1.200");
  EXPECT_EQ(r.FormValue("note"), "café con leche");
  EXPECT_TRUE(r.HasFormValue("empty"));
  EXPECT_FALSE(r.HasFormValue("missing"));
}

TEST(Request, BodyFormOnlyForWritingMethods) {
  Request r = NewRequest("GET", "/x");
  r.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  r.body = "a=1";
  ASSERT_TRUE(ParseBody(r));
  EXPECT_EQ(r.FormValue("a"), "");
}

TEST(Request, BadPairsAreSkipped) {
  Request r = NewFormRequest("POST", "/x?bad=%zz&ok=1", "a=%4&b=2;c=3&d=4");
  EXPECT_FALSE(r.HasQuery("bad"));
  EXPECT_EQ(r.Query("ok"), "1");
  EXPECT_FALSE(r.HasFormValue("a"));
  EXPECT_FALSE(r.HasFormValue("b"));
  EXPECT_EQ(r.FormValue("d"), "4");
  EXPECT_TRUE(r.form_unreadable) << "a broken escape is no missing value";
}

TEST(Request, ABrokenEscapeInTheBodyOrQueryMakesAPostedFormUnreadable) {
  struct Case {
    std::string target, body;
    bool unreadable;
  } cases[] = {
      {"/pos/pay", "a=%41&b=c+d", false}, {"/pos/pay", "payment_amount=%zz", true},
      {"/pos/pay", "a=1%4", true},        {"/pos/pay", "%zz=1", true},
      {"/pos/pay?x=%g1", "a=1", true},    {"/pos/pay?x=%41", "a=1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NewFormRequest("POST", c.target, c.body).form_unreadable, c.unreadable)
        << c.target << " " << c.body;
  }
  // A page asked for with a broken query has no form to lose.
  EXPECT_FALSE(NewRequest("GET", "/pos/search?q=%zz").form_unreadable);
}

TEST(Request, Multipart) {
  Request r = NewRequest("POST", "/admin/promotions/import");
  r.headers.emplace("Content-Type", "multipart/form-data; boundary=\"XyZ\"");
  r.body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"mode\"\r\n\r\n"
      "replace\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"promos;1.json\"\r\n"
      "Content-Type: application/json\r\n\r\n"
      "[{\"a\":1}]\r\n\r\n"
      "--XyZ--\r\n";
  ASSERT_TRUE(ParseBody(r));
  EXPECT_EQ(r.FormValue("mode"), "replace");
  const FormFile* f = r.File("file");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->filename, "promos;1.json");
  EXPECT_EQ(f->content_type, "application/json");
  EXPECT_EQ(f->content, "[{\"a\":1}]\r\n");
  EXPECT_EQ(r.File("other"), nullptr);

  Request broken = NewRequest("POST", "/x");
  broken.headers.emplace("Content-Type", "multipart/form-data; boundary=XyZ");
  broken.body = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end";
  EXPECT_FALSE(ParseBody(broken));
}

TEST(Request, MultipartFromAFileGivesWhatTheBodyInMemoryGives) {
  // A part larger than one read, holding near-misses of the delimiter across read boundaries.
  std::string big;
  while (big.size() < (3u << 20)) big += "\r\n--XyQ\r\n-" + std::string(65530, 'a') + "\r\n--Xy";
  const std::string body =
      "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\n"
      "replace\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"dump.json\"\r\nContent-Type: application/json\r\n\r\n" +
      big +
      "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"empty\"; "
      "filename=\"\"\r\n\r\n\r\n--XyZ--\r\n";
  const std::string path = std::filesystem::temp_directory_path() / "pos-http-test-body";
  std::ofstream(path, std::ios::binary) << body;

  Request in_memory = NewRequest("POST", "/x");
  in_memory.headers.emplace("Content-Type", "multipart/form-data; boundary=XyZ");
  Request from_file = in_memory;
  in_memory.body = body;
  ASSERT_TRUE(ParseBody(in_memory));
  ASSERT_TRUE(ParseBodyFile(from_file, path));
  EXPECT_EQ(from_file.form, in_memory.form);
  const FormFile* f = from_file.File("file");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->content_file);
  EXPECT_TRUE(f->content.empty()) << "the part stays on disk";
  std::ifstream part(*f->content_file, std::ios::binary);
  const std::string on_disk((std::istreambuf_iterator<char>(part)), {});
  EXPECT_TRUE(on_disk == in_memory.File("file")->content) << "the part's bytes";
  EXPECT_EQ(f->filename, "dump.json");
  const std::string part_path = *f->content_file;
  from_file = Request();
  EXPECT_FALSE(std::filesystem::exists(part_path)) << "removed with the request";

  Request torn = NewRequest("POST", "/x");
  torn.headers.emplace("Content-Type", "multipart/form-data; boundary=XyZ");
  std::ofstream(path, std::ios::binary) << body.substr(0, body.size() / 2);
  EXPECT_FALSE(ParseBodyFile(torn, path));
  EXPECT_TRUE(torn.form_unreadable);
  std::filesystem::remove(path);
}

TEST(Request, CookiesAndHeaders) {
  Request r = NewRequest("GET", "/");
  r.headers.emplace("cookie", "a=1; pos-session=\"tok.en\"");
  r.headers.emplace("Cookie", "pos-session=second");
  EXPECT_EQ(r.Cookie("pos-session"), "tok.en");
  EXPECT_EQ(r.Cookie("a"), "1");
  EXPECT_FALSE(r.Cookie("pos"));
  EXPECT_EQ(r.Header("COOKIE"), "a=1; pos-session=\"tok.en\"");
  r.headers.emplace("HX-Request", "true");
  EXPECT_TRUE(r.IsHTMX());
}

TEST(Cookie, SetCookieForms) {
  Cookie session{.name = "pos-session",
                 .value = "abc.def",
                 .path = "/",
                 .max_age = 43200,
                 .http_only = true,
                 .same_site = Cookie::SameSite::kLax};
  EXPECT_EQ(session.String(), "pos-session=abc.def; Path=/; Max-Age=43200; HttpOnly; SameSite=Lax");
  Cookie gone{.name = "pos-session", .path = "/", .max_age = -1};
  EXPECT_EQ(gone.String(), "pos-session=; Path=/; Max-Age=0");
  Cookie odd{.name = "c", .value = "a b;\"c", .expires_unix = 0};
  EXPECT_EQ(odd.String(), "c=\"a bc\"; Expires=Thu, 01 Jan 1970 00:00:00 GMT");

  Response w;
  w.SetCookie(session);
  w.SetCookie(gone);
  EXPECT_EQ(w.headers.count("Set-Cookie"), 2u);
}

TEST(Response, ErrorAndRedirect) {
  Response w;
  w.Set("Content-Type", "text/html");
  w.Error("No autenticado", 401);
  EXPECT_EQ(w.status, 401);
  EXPECT_EQ(w.body, "No autenticado\n");
  EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");

  Response r;
  r.Redirect(NewRequest("GET", "/x"), "/a?b=<c>", 303);
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.Header("Location"), "/a?b=<c>");
  EXPECT_EQ(r.body, "<a href=\"/a?b=&lt;c&gt;\">See Other</a>.\n\n");
  Response p;
  p.Redirect(NewRequest("POST", "/x"), "/login", 302);
  EXPECT_EQ(p.body, "");
}

TEST(Escaping, PathQueryAndUnescape) {
  EXPECT_EQ(EscapePath("/a b/ñ/%/?#"), "/a%20b/%C3%B1/%25/%3F%23");
  EXPECT_EQ(QueryEscape("Guardado: sí & listo"), "Guardado%3A+s%C3%AD+%26+listo");
  EXPECT_EQ(Unescape("a%2Fb+c", false), "a/b+c");
  EXPECT_EQ(Unescape("a%2Fb+c", true), "a/b c");
  EXPECT_FALSE(Unescape("%", false));
  EXPECT_FALSE(Unescape("%4", false));
  EXPECT_FALSE(Unescape("%g0", false));
}

TEST(Stream, CollectedInProcess) {
  Response w;
  w.Stream("text/event-stream", [](StreamWriter& s) {
    int n = 0;
    do {
      s.Write("data: " + std::to_string(n++) + "\n\n");
    } while (s.Wait(std::chrono::milliseconds(10)));
  });
  EXPECT_TRUE(w.IsStream());
  EXPECT_EQ(w.Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(CollectStream(w, 3), "data: 0\n\ndata: 1\n\ndata: 2\n\n");
}

}  // namespace
}  // namespace pos::server
