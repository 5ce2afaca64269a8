// A change to one line of the cart answers with that line and the totals, out of band, each
// exactly as the whole panel draws them; changes that move lines answer with the whole panel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "handler/till/pos/till_test_fixture.h"

namespace pos::handler::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The leading space belongs to the mark: removing it with the attribute leaves the tag spelled
// exactly as the whole panel draws it, which the substring comparisons below depend on.
constexpr std::string_view kOob = " hx-swap-oob=\"true\"";
constexpr std::string_view kAppend = "<div hx-swap-oob=\"beforeend:#cart-lines\">";

// Removes every occurrence of the part, searching again from the start after each erase. The part
// must not be empty, because find would then match at 0 forever.
std::string Without(std::string text, std::string_view part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

class CartLinesTest : public TillTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it provides the till that the following calls fill.
    // Amounts are in hundredths: 150000 is drawn as $1.500.
    TillTest::SetUp();
    AddCategory("cat", 0);
    AddProduct("cafe", "cat", 150000);
    AddProduct("agua", "cat", 80000);
    AddProduct("pan", "cat", 50000);
    ASSERT_TRUE(till_->OpenShift());
  }
  // The answer's line and footer, without their out-of-band marks, must be parts of the
  // whole panel drawn afterwards: the page then shows what a reload would show.
  void ExpectPartsOfTheWholePanel(const server::Response& answer, const std::string& what) {
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.Header("HX-Reswap"), "none") << what;
    // Fetched after the change was posted, so both drawings come from the same cart state.
    const std::string whole = till_->Get("/pos/cart").body;
    // Splits the answer in two: the cart line stands before the footer, the totals from it
    // onwards. The tag is left unclosed in the search so that it matches with further attributes
    // after the class.
    const size_t footer = answer.body.find("<div class=\"cart-footer\"");
    ASSERT_NE(footer, std::string::npos) << answer.body;
    std::string line = answer.body.substr(0, footer);
    std::string totals = answer.body.substr(footer);
    // An appended line comes inside a wrapper that the whole panel does not have. Its opening is
    // erased, and cutting at the last closing div before the footer drops the wrapper's end while
    // keeping the line's own closing tags.
    if (line.find(kAppend) != std::string::npos) {
      line = Without(line, kAppend);
      line = line.substr(0, line.rfind("</div>"));
    }
    line = Without(line, kOob);
    // Stops here if no line is left, since an empty string would count as part of any panel.
    ASSERT_THAT(line, HasSubstr("class=\"cart-item")) << what;
    EXPECT_THAT(whole, HasSubstr(line)) << what;
    EXPECT_THAT(whole, HasSubstr(Without(totals, kOob))) << what;
  }
};

TEST_F(CartLinesTest, OneLineChangesAnswerWithThatLineAndTheTotals) {
  // The first line replaces the empty cart's picture: the whole panel.
  auto first = till_->Post("/pos/cart/add", "product_id=cafe");
  EXPECT_THAT(first.body, HasSubstr("id=\"cart-lines\""));
  EXPECT_EQ(first.Header("HX-Reswap"), "");
  ASSERT_EQ(till_->Post("/pos/cart/add", "product_id=agua").status, 200);

  struct Case {
    std::string target, body, line;
    bool appended;
  };
  const std::vector<Case> cases = {
      {"/pos/cart/add", "product_id=pan", "cart-line-2", true},
      {"/pos/cart/add", "product_id=agua&quantity=3", "cart-line-1", false},
      {"/pos/cart/update", "index=0&quantity=7", "cart-line-0", false},
      {"/pos/cart/duplicate", "index=2", "cart-line-3", true},
  };
  for (const auto& c : cases) {
    auto answer = till_->Post(c.target, c.body);
    EXPECT_THAT(answer.body, HasSubstr("id=\"" + c.line + "\"")) << c.target << " " << c.body;
    // The first and the last match being at the same place means there is a single cart line in
    // the answer.
    EXPECT_EQ(answer.body.find("class=\"cart-item"), answer.body.rfind("class=\"cart-item"))
        << "one line only: " << c.body;
    EXPECT_EQ(answer.body.find(kAppend) != std::string::npos, c.appended) << c.body;
    EXPECT_THAT(answer.body, Not(HasSubstr("id=\"cart-lines\""))) << c.body;
    ExpectPartsOfTheWholePanel(answer, c.target + " " + c.body);
  }
  EXPECT_THAT(till_->Get("/pos/cart").body, HasSubstr("$10.500"));  // 7 × $1.500
}

TEST_F(CartLinesTest, ChangesThatMoveLinesAnswerWithTheWholePanel) {
  for (const char* id : {"cafe", "agua", "pan"}) {
    ASSERT_EQ(till_->Post("/pos/cart/add", std::string("product_id=") + id).status, 200);
  }
  for (const char* body : {"index=0&quantity=0", "index=9&quantity=2", "index=-1&quantity=2"}) {
    auto answer = till_->Post("/pos/cart/update", body);
    ASSERT_EQ(answer.status, 200);
    EXPECT_THAT(answer.body, HasSubstr("id=\"cart-lines\"")) << body;
    EXPECT_EQ(answer.Header("HX-Reswap"), "") << body;
    EXPECT_EQ(answer.body, till_->Get("/pos/cart").body) << body;
  }
  auto removed = till_->Post("/pos/cart/remove", "index=0");
  EXPECT_EQ(removed.body, till_->Get("/pos/cart").body);
  // Three lines were added, one went with quantity 0 and one with this removal, so the one left is
  // renumbered to 0.
  EXPECT_THAT(removed.body, HasSubstr("id=\"cart-line-0\""));
  EXPECT_THAT(removed.body, Not(HasSubstr("id=\"cart-line-1\"")));
}

}  // namespace
}  // namespace pos::handler::testing
