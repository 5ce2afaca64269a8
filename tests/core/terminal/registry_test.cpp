// The terminal registry: one entry per kind, the authorizers in registration order.
#include "core/terminal/registry.h"

#include <gtest/gtest.h>

namespace pos::terminal {
namespace {

// Terminal() returns the name given at construction, which lets the test tell which object sits at
// which index. Authorize only satisfies the interface.
class NamedAuthorizer final : public checkout::PaymentAuthorizer {
 public:
  explicit NamedAuthorizer(std::string kind) : kind_(std::move(kind)) {}
  Result<checkout::AuthorizationResult> Authorize(const checkout::CancelToken&,
                                                  const checkout::AuthorizationRequest&) override {
    return checkout::AuthorizationResult{};
  }
  domain::PaymentTerminal Terminal() const override { return kind_; }

 private:
  std::string kind_;
};

TEST(TerminalRegistry, OneEntryPerKind) {
  Registry r;
  ASSERT_TRUE(r.Add(Kind{"transbank", std::make_shared<NamedAuthorizer>("transbank"), {}, {}, {}}));
  ASSERT_TRUE(r.Add(Kind{"mpago_qr", nullptr, {}, {}, {}}));
  ASSERT_TRUE(r.Add(Kind{"mpago", std::make_shared<NamedAuthorizer>("mpago"), {}, {}, {}}));
  // Refused for its kind name alone; the authorizer stored with the first mpago entry is still
  // listed below.
  auto again = r.Add(Kind{"mpago", nullptr, {}, {}, {}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "terminal \"mpago\" ya registrado");
  EXPECT_FALSE(r.Add(Kind{"", nullptr, {}, {}, {}}));

  auto authorizers = r.Authorizers();
  // Three kinds but two authorizers: mpago_qr was added with a null one, so it is left out here
  // yet still found by Find.
  ASSERT_EQ(authorizers.size(), 2u);
  EXPECT_EQ(authorizers[0]->Terminal(), "transbank");
  EXPECT_EQ(authorizers[1]->Terminal(), "mpago");
  EXPECT_TRUE(r.Find("mpago_qr"));
  EXPECT_FALSE(r.Find("pinpad"));
  auto kinds = r.Kinds();
  ASSERT_EQ(kinds.size(), 3u);
  // Kinds does not follow the order of addition: mpago was added last and comes first.
  EXPECT_EQ(kinds[0].kind, "mpago");
}

}  // namespace
}  // namespace pos::terminal
