// The ERP sales client against a Service Layer on 127.0.0.1: login then post, the session
// kept between posts, exactly one new login after a 401, only 201 as success, and which
// failures count as a definite refusal of the document.
#include "erp/sales_client.h"

#include <gtest/gtest.h>

#include "fakes/fake_service_layer.h"

namespace pos::sapsales {
namespace {

using namespace std::chrono_literals;

InvoiceDocument Doc(int64_t series = 121) {
  InvoiceDocument d;
  d.card_code = "C99999999-9";
  d.doc_date = "2026-03-02";
  d.series = series;
  d.indicator = "39";
  d.num_at_card = "7";
  d.comments = "FolioInterno: 7";
  d.bpl_id = 1;
  d.lines.push_back({"HEL-1", "Helado", 2, 2500, 5000, "IVA", "", ""});
  return d;
}

class SalesClientTest : public ::testing::Test {
 protected:
  // Assertions rather than expectations: a fatal failure here makes gtest skip the test body, so
  // no test runs against a fake that did not start or dereferences a null client_.
  void SetUp() override {
    ASSERT_TRUE(erp_.Start());
    client_ = Client::New(erp_.V1URL(), "SBO_TEST", "manager", "secreto", 5s);
    ASSERT_TRUE(client_);
  }
  erp::CallContext ctx_;
  // Declared before client_, so it is destroyed after it: the client's pointer is released while
  // the fake still exists.
  fakes::FakeServiceLayer erp_;
  std::shared_ptr<Client> client_;
};

TEST(SalesClientNewTest, NeedsAddressCompanyAndUser) {
  // The address loses the spaces and tab around it and gains a closing slash. A limit of 0s is
  // replaced by 60s, while a positive one such as 3s is kept.
  auto c = Client::New("  http://erp:50000/b1s/v1 \t", "DB", "u", "", 0s);
  ASSERT_TRUE(c);  // an empty password is allowed
  EXPECT_EQ(c->BaseURL(), "http://erp:50000/b1s/v1/");
  EXPECT_EQ(c->Limit(), 60s);
  EXPECT_EQ(Client::New("http://erp/", "DB", "u", "p", 3s)->Limit(), 3s);
  // Trimming leaves nothing of a blank address, so it counts as missing. New reports a missing
  // argument by a null pointer, not by an exception.
  EXPECT_FALSE(Client::New("   ", "DB", "u", "p", 1s));
  EXPECT_FALSE(Client::New("http://erp/", "", "u", "p", 1s));
  EXPECT_FALSE(Client::New("http://erp/", "DB", "", "p", 1s));
}

TEST_F(SalesClientTest, LogsInOnceAndReusesTheSession) {
  auto first = client_->EmitInvoice(ctx_, Doc());
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->doc_entry, 1);
  EXPECT_EQ(first->doc_num, 5001);
  EXPECT_EQ(first->doc_total, 5000.0);
  // raw keeps the text of the answer next to the parsed numbers.
  EXPECT_NE(first->raw.find("\"DocEntry\":1"), std::string::npos);
  auto second = client_->EmitInvoice(ctx_, Doc());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->doc_entry, 2);

  auto logins = erp_.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].path, "/b1s/v1/Login");
  auto posts = erp_.Invoices();
  ASSERT_EQ(posts.size(), 2u);
  // Doc() builds an equal document each time, so this shows that the client posts the encoder's
  // output unchanged. It does not check the encoding itself.
  EXPECT_EQ(posts[0].body, EncodeInvoice(Doc()));
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/json");
  // The second post carries both cookies of the single login: the session and the node that holds
  // it.
  EXPECT_EQ(posts[1].Header("Cookie"), "B1SESSION=" + client_->SessionID() + "; ROUTEID=.node2");
}

// A new login may land on another node: its cookies replace the old ones, none are mixed.
TEST_F(SalesClientTest, AReLoginReplacesEveryCookieBehindABalancer) {
  erp_.RequireRouteCookie();
  ASSERT_TRUE(client_->EmitInvoice(ctx_, Doc()));
  // Copied now, because the login after EndSessions changes what SessionID() returns.
  const std::string first = client_->SessionID();
  erp_.EndSessions();
  auto again = client_->EmitInvoice(ctx_, Doc());
  ASSERT_TRUE(again) << again.error().Message();
  auto posts = erp_.Invoices();
  // posts[0] is the accepted one, posts[1] went out with the ended session and got the 401, and
  // posts[2] is its repeat after the new login. Hence the checks below skip index 1.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].Header("Cookie"), "B1SESSION=" + first + "; ROUTEID=.node2");
  EXPECT_EQ(posts[2].Header("Cookie"), "B1SESSION=" + client_->SessionID() + "; ROUTEID=.node1");
  EXPECT_NE(client_->SessionID(), first);
}

TEST_F(SalesClientTest, AnEndedSessionCostsExactlyOneNewLoginAndOneRepeatedPost) {
  ASSERT_TRUE(client_->EmitInvoice(ctx_, Doc()));
  erp_.EndSessions();
  auto again = client_->EmitInvoice(ctx_, Doc());
  ASSERT_TRUE(again) << again.error().Message();
  // One login and one post came from the first call. The second call adds a refused post, a login
  // and the repeated post: 2 logins and 3 posts.
  EXPECT_EQ(erp_.Logins().size(), 2u);
  EXPECT_EQ(erp_.Invoices().size(), 3u);

  // A second 401 ends the call.
  erp_.SetAnswer("/b1s/v1/Invoices", {401, "sesión vencida"});
  // This call starts with a live session, gets a 401, logs in, posts again and stops at the next
  // 401. That takes the totals from 2 to 3 logins and from 3 to 5 posts.
  auto refused = client_->EmitInvoice(ctx_, Doc());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "SAP /Invoices → 401: sesión vencida");
  // Unlike the 400 and 404 of the next test, a 401 speaks of the session and not of the document,
  // so it must not count as a refusal.
  EXPECT_FALSE(refused.error().Is(ErrRejected()));
  EXPECT_EQ(erp_.Logins().size(), 3u);
  EXPECT_EQ(erp_.Invoices().size(), 5u);
}

TEST_F(SalesClientTest, OnlyA201IsAccepted) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    bool rejected;
    std::optional<int64_t> doc_num;
  };
  // A 200 fails even with a DocNum in its body, while a 201 succeeds even when its body is empty
  // or no JSON, only without numbers. 1500.0 is read as the integer 1500, but the text "9" gives
  // no doc_entry. 400 and 404 are definite refusals; after 500 or 503 the fate of the document
  // stays open.
  for (const Case& k : std::vector<Case>{
           {200, R"({"DocNum":1})", false, false, {}},
           {201, "", true, false, {}},
           {201, "creado", true, false, {}},
           {201, R"({"DocNum":1500.0,"DocEntry":"9","DocTotal":12.5})", true, false, 1500},
           {400, R"({"error":{"code":-5002}})", false, true, {}},
           {404, "no", false, true, {}},
           {500, "interno", false, false, {}},
           {503, "", false, false, {}}}) {
    // Three rows share the status 201, so the trace alone does not tell those apart.
    SCOPED_TRACE(k.status);
    erp_.SetAnswer("/b1s/v1/Invoices", {k.status, k.body});
    auto res = client_->EmitInvoice(ctx_, Doc());
    // Must be fatal: the lines below read the value or the error according to k.ok, and the wrong
    // one would not be there.
    ASSERT_EQ(res.has_value(), k.ok);
    if (k.ok) {
      EXPECT_EQ(res->doc_num, k.doc_num);
      EXPECT_FALSE(res->doc_entry);  // absent, or sent as text
      continue;
    }
    EXPECT_EQ(res.error().Message(), "SAP /Invoices → " + std::to_string(k.status) + ": " + k.body);
    EXPECT_EQ(res.error().Is(ErrRejected()), k.rejected);
  }
}

TEST_F(SalesClientTest, LoginAndTransportFailures) {
  auto bad = Client::New(erp_.V1URL(), "SBO_TEST", "manager", "otra", 5s);
  auto res = bad->EmitInvoice(ctx_, Doc());
  ASSERT_FALSE(res);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rest of the message varies and is left unchecked.
  EXPECT_EQ(res.error().Message().rfind("login SAP falló (401): {\"error\"", 0), 0u);
  // The message quotes the ERP's answer but must not reveal the password that was tried.
  EXPECT_EQ(res.error().Message().find("otra"), std::string::npos);
  EXPECT_TRUE(erp_.Invoices().empty());

  // JSON cut off after the key, for one answer only: the next call on client_ can then log in and
  // reach the invoice route.
  erp_.SetAnswerTimes("/b1s/v1/Login", {200, "{\"SessionId\":"}, 1);
  res = client_->EmitInvoice(ctx_, Doc());
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message().rfind("parseando login SAP: ", 0), 0u);

  // An answer beyond the cap is not read whole.
  erp_.SetAnswerTimes("/b1s/v1/Invoices", {201, std::string(5 << 20, ' ')}, 1);
  // The body is 5 << 20 = 5,242,880 spaces under a status of 201, so it is the size that makes the
  // call fail.
  res = client_->EmitInvoice(ctx_, Doc());
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message().rfind("leyendo respuesta SAP: ", 0), 0u);
  // The ERP had answered 201, so the document may well exist. Reporting a refusal here would be
  // wrong.
  EXPECT_FALSE(res.error().Is(ErrRejected()));

  // A slow ERP: the post times out and is no refusal.
  auto quick = Client::New(erp_.V1URL(), "SBO_TEST", "manager", "secreto", 300ms);
  // Only the invoice route is slowed, to 3s against the client's 300ms. The login still succeeds,
  // and the error therefore names the post.
  erp_.SetAnswer("/b1s/v1/Invoices", {201, "{}", 3s});
  res = quick->EmitInvoice(ctx_, Doc());
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message().rfind("enviando boleta SAP: ", 0), 0u) << res.error().Message();
  EXPECT_FALSE(res.error().Is(ErrRejected()));

  // A deadline already spent starts no request.
  const size_t before = erp_.Requests().size();
  auto spent = erp::CallContext::WithTimeout(0ms);
  // A new client has no session and would have to log in first, which is why the spent deadline is
  // reported for the login. The client's own 5s does not extend the caller's deadline.
  res = Client::New(erp_.V1URL(), "SBO_TEST", "manager", "secreto", 5s)->EmitInvoice(spent, Doc());
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "login SAP: se agotó el tiempo de la operación");
  EXPECT_EQ(erp_.Requests().size(), before);

  // Comes last because the steps above need the running fake.
  erp_.Stop();
  res = Client::New(erp_.V1URL(), "SBO_TEST", "manager", "secreto", 5s)->EmitInvoice(ctx_, Doc());
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message().rfind("login SAP: ", 0), 0u);
}

}  // namespace
}  // namespace pos::sapsales
