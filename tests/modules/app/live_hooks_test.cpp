// The hooks that follow the published configuration: a record published between two sales
// serves the second; one sale is judged on one record, at exactly one of the tax document's two
// places, even when a record is published between them.
#include "modules/app/live_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace pos::appmodules {
namespace {

// Records which record (by its terminal name) served which sale.
struct Served {
  std::vector<std::string> calls;
};

class RecordingHook final : public checkout::PostCheckoutHook {
 public:
  RecordingHook(Served* served, std::string record) : served_(served), record_(std::move(record)) {}
  Status AfterCheckout(const checkout::FinalizeRequest&, const checkout::Result& result) override {
    served_->calls.push_back(result.sale.id + "@" + record_);
    return Ok();
  }

 private:
  Served* served_;
  std::string record_;
};

config::Config Record(const std::string& name, bool electronic) {
  config::Config c;
  c.terminal.name = name;
  c.dte.enabled = electronic;
  return c;
}

checkout::Result SaleResult(const std::string& id) {
  checkout::Result r;
  r.sale.id = id;
  return r;
}

TEST(LiveHooks, EachSaleIsServedOnceByTheRecordCurrentAtItsFirstPlace) {
  auto store = std::make_shared<config::ConfigStore>(Record("a", false), "");
  Served served;
  int builds = 0;
  auto document = std::make_shared<LiveTaxDocument>(
      store,
      [&](const config::Config& c) -> std::shared_ptr<checkout::PostCheckoutHook> {
        ++builds;
        return std::make_shared<RecordingHook>(&served, c.terminal.name);
      },
      [](const config::Config& c) { return c.dte.enabled; });
  auto before = document->BeforeReceipt();
  auto after = document->AfterPrinting();
  document.reset();  // the places keep it alive
  const checkout::FinalizeRequest request;

  // Not electronic: served after the printing, with the record of the first place even though
  // an electronic one is published in between.
  ASSERT_TRUE(before->AfterCheckout(request, SaleResult("s1")));
  store->Publish(Record("b", true));
  ASSERT_TRUE(after->AfterCheckout(request, SaleResult("s1")));
  // Electronic: served before the receipt, not again after it.
  ASSERT_TRUE(before->AfterCheckout(request, SaleResult("s2")));
  ASSERT_TRUE(after->AfterCheckout(request, SaleResult("s2")));
  // The same record twice builds its hook once.
  ASSERT_TRUE(before->AfterCheckout(request, SaleResult("s3")));
  ASSERT_TRUE(after->AfterCheckout(request, SaleResult("s3")));
  EXPECT_EQ(served.calls, (std::vector<std::string>{"s1@a", "s2@b", "s3@b"}));
  EXPECT_EQ(builds, 2);
}

TEST(LiveHooks, AHookSwitchedOnOrOffInTheRecordFollowsFromTheNextSale) {
  auto store = std::make_shared<config::ConfigStore>(Record("off", false), "");
  Served served;
  LiveHook hook(store, [&](const config::Config& c) -> std::shared_ptr<checkout::PostCheckoutHook> {
    if (!c.dte.enabled) return nullptr;
    return std::make_shared<RecordingHook>(&served, c.terminal.name);
  });
  const checkout::FinalizeRequest request;
  ASSERT_TRUE(hook.AfterCheckout(request, SaleResult("s1")));
  store->Publish(Record("on", true));
  ASSERT_TRUE(hook.AfterCheckout(request, SaleResult("s2")));
  store->Publish(Record("off", false));
  ASSERT_TRUE(hook.AfterCheckout(request, SaleResult("s3")));
  EXPECT_EQ(served.calls, (std::vector<std::string>{"s2@on"}));
}

TEST(LiveHooks, ARecordsWarningsAreLoggedOnceUntilTheyChange) {
  RecordWarnings warnings([](const config::Config& c) {
    return c.dte.enabled ? std::vector<std::string>{"Warning: " + c.terminal.name}
                         : std::vector<std::string>{};
  });
  log::Capture logs;
  warnings.Log(Record("x", true));
  warnings.Log(Record("x", true));
  warnings.Log(Record("x", false));
  warnings.Log(Record("x", true));
  const std::string text = logs.Text();
  size_t count = 0;
  for (size_t at = text.find("Warning: x"); at != std::string::npos;
       at = text.find("Warning: x", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << text;
}

}  // namespace
}  // namespace pos::appmodules
