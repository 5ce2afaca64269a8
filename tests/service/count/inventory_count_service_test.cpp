// The count service on a real master-data database: template positions, the one draft per
// template and terminal, finishing, discarding and the refusals the screens show.
#include "service/count/inventory_count_service.h"

#include <gtest/gtest.h>

#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/inventory_count_repository.h"
#include "repository/sqlite/mt_fixture.h"
#include "repository/sqlite/product_repository.h"

namespace pos::service {
namespace {

using sqlite::testing::LocalTime;

// Takes any result type, so one helper serves calls that return values and calls that return just
// a status. It asks for the error only after finding that the call failed, because a successful
// result holds none.
std::string ErrorOf(const auto& r) {
  return r ? "" : r.error().Message();
}

// Gives each test a service over the base fixture's database, one category and four products. The
// service and the direct SQL helpers work on the same database, so tests can check stored rows
// without going through the service.
class CountServiceTest : public sqlite::testing::MtFixture {
 protected:
  void SetUp() override {
    // Comes first because everything below works through the base fixture's db_. The category
    // follows before the products, which refer to it by id.
    MtFixture::SetUp();
    ASSERT_TRUE(sqlite::CategoryRepository(db_).Create(MakeCategory("c1", "General")));
    sqlite::ProductRepository products(db_);
    for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"p1", "Cono"}, {"p2", "Barquillo"}, {"p3", "Vaso"}, {"p4", "Crema"}}) {
      ASSERT_TRUE(products.Create(MakeProduct(id, "c1", name)));
    }
    InventoryCountServiceDeps deps;
    deps.counts = std::make_shared<sqlite::InventoryCountRepository>(db_);
    deps.products = std::make_shared<sqlite::ProductRepository>(db_);
    // Each reading of the clock is one minute after the last.
    deps.now = [this] { return LocalTime(2025, 6, 1, 10, minute_++, 0); };
    // The clock inside deps captures this fixture and advances minute_, so the service must not
    // outlive the fixture; owning it here ensures that.
    svc_ = std::make_unique<InventoryCountService>(std::move(deps));
  }

  // Adds the products in the given order, and since each new item goes after the highest position,
  // three products get 0, 1 and 2. The draft tests rely on that when they index stored items.
  std::string Template(const std::string& name, std::vector<std::string> products) {
    auto t = svc_->CreateTemplate(name, "");
    EXPECT_TRUE(t) << ErrorOf(t);
    for (const auto& p : products) EXPECT_TRUE(svc_->AddTemplateItem(t->id, p));
    return t->id;
  }
  // Keeps the order in which the service lists the items, so a comparison checks the sorting as
  // well as the numbers. A failed read is reported and then treated as an empty list.
  std::vector<int64_t> Positions(const std::string& tpl) {
    std::vector<int64_t> out;
    auto items = svc_->ListTemplateItems(tpl);
    EXPECT_TRUE(items) << ErrorOf(items);
    for (const auto& i : items.value_or(std::vector<domain::CountTemplateItem>{}))
      out.push_back(i.position);
    return out;
  }
  // Counts the drafts of all templates and terminals straight from the table, so a stray second
  // draft shows up even if the service would not report it.
  int64_t Drafts() { return Count("SELECT count(*) FROM inventory_counts WHERE status = 'draft'"); }

  // Goes up by one per clock reading, not per save. Tests therefore compare times by order or
  // equality and don't expect a certain minute.
  int minute_ = 0;
  std::unique_ptr<InventoryCountService> svc_;
  // The last value is the terminal, which together with the template identifies a draft. The tests
  // look drafts up under the same "T1".
  const CountLocation where_{"L7", "branch-1", "T1"};
};

TEST_F(CountServiceTest, TemplateChecksAndMessages) {
  EXPECT_EQ(ErrorOf(svc_->CreateTemplate("", "x")), kTemplateNameRequired);
  // A name of blanks is no name; one typed with blanks around it is kept without them.
  EXPECT_EQ(ErrorOf(svc_->CreateTemplate("  ", "")), "el nombre no puede quedar en blanco");
  // The hex escape ends before the p, which is no hex digit, so the name holds the control
  // character 0x1b followed by a letter.
  EXPECT_EQ(ErrorOf(svc_->CreateTemplate("Caja\x1bp", "")),
            "el nombre tiene caracteres no permitidos");
  auto blank = svc_->CreateTemplate("  Semanal ", "");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "Semanal");
  EXPECT_TRUE(blank->is_active);
  EXPECT_EQ(blank->id.size(), 36u);

  EXPECT_EQ(ErrorOf(svc_->UpdateTemplate("nope", "A", "", true)), kTemplateNotFound);
  EXPECT_EQ(ErrorOf(svc_->UpdateTemplate(blank->id, "", "", true)), kTemplateNameRequired);
  // The last argument switches the template off. Items can still be added to it below, so being
  // inactive blocks counting and not editing.
  ASSERT_TRUE(svc_->UpdateTemplate(blank->id, "Diario", "todas las mañanas", false));
  auto t = svc_->GetTemplate(blank->id).value();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "Diario");
  EXPECT_FALSE(t->is_active);
  // An unknown id is a successful read with no template in it, whereas UpdateTemplate reports the
  // same id as an error. Callers have to check both the result and the optional inside.
  EXPECT_FALSE(svc_->GetTemplate("nope").value().has_value());

  EXPECT_EQ(ErrorOf(svc_->AddTemplateItem(blank->id, "")), kProductRequired);
  ASSERT_TRUE(svc_->AddTemplateItem(blank->id, "p1"));
  EXPECT_EQ(ErrorOf(svc_->AddTemplateItem(blank->id, "p1")), kProductAlreadyInTemplate);
  // Rows that do not exist are named, never left to the database's foreign keys.
  EXPECT_EQ(ErrorOf(svc_->AddTemplateItem(blank->id, "p99")), "El producto \"p99\" no existe");
  EXPECT_EQ(ErrorOf(svc_->AddTemplateItem("nope", "p2")), kTemplateNotFound);
  // One item at position 0 shows that none of the refused additions left a row behind.
  EXPECT_EQ(Positions(blank->id), std::vector<int64_t>{0});
}

TEST_F(CountServiceTest, NewItemsGoAfterTheHighestPosition) {
  std::string tpl = Template("Total", {"p1"});
  EXPECT_EQ(Positions(tpl), (std::vector<int64_t>{0}));
  ASSERT_TRUE(svc_->AddTemplateItem(tpl, "p2"));
  ASSERT_TRUE(svc_->AddTemplateItem(tpl, "p3"));
  auto items = svc_->ListTemplateItems(tpl).value();
  // Positions 0, 5 and 2: the next is 6.
  for (const auto& i : items) {
    if (i.product_id == "p2") {
      // Positions are changed by the item's own id, which is why the list is searched by product
      // first.
      ASSERT_TRUE(svc_->UpdateTemplateItemPosition(tpl, i.id, 5));
    } else if (i.product_id == "p3") {
      ASSERT_TRUE(svc_->UpdateTemplateItemPosition(tpl, i.id, 2));
    }
  }
  // The next position comes from the highest one, 5 + 1 = 6. Taking the number of items would give
  // 3 and put p4 before p2.
  ASSERT_TRUE(svc_->AddTemplateItem(tpl, "p4"));
  EXPECT_EQ(Positions(tpl), (std::vector<int64_t>{0, 2, 5, 6}));

  // Removed and added again: after the highest. A negative position is stored as 0.
  items = svc_->ListTemplateItems(tpl).value();
  // The list is sorted by position, so the first item is p1 at 0. Removing it leaves 2, 5 and 6
  // without closing the gap, and adding p1 again gives 6 + 1 = 7.
  ASSERT_TRUE(svc_->RemoveTemplateItem(tpl, items[0].id));
  ASSERT_TRUE(svc_->AddTemplateItem(tpl, "p1"));
  EXPECT_EQ(Positions(tpl), (std::vector<int64_t>{2, 5, 6, 7}));
  // Read again because p1 was added anew; it is now the last item, and -3 moves it from 7 to 0 and
  // so to the front.
  items = svc_->ListTemplateItems(tpl).value();
  ASSERT_TRUE(svc_->UpdateTemplateItemPosition(tpl, items.back().id, -3));
  EXPECT_EQ(Positions(tpl), (std::vector<int64_t>{0, 2, 5, 6}));
  // An item of another template is not touched.
  ASSERT_TRUE(svc_->RemoveTemplateItem("other", items[0].id));
  EXPECT_EQ(Positions(tpl).size(), 4u);
}

TEST_F(CountServiceTest, DraftHoldsEveryTemplateLineAndIsReplacedInPlace) {
  std::string tpl = Template("Bodega", {"p1", "p2", "p3"});
  // The entries differ from the sheet in both directions: p3 is missing and p9 isn't in the
  // template. The template decides which lines are stored, so the draft has three.
  auto first = svc_->SaveDraft(tpl, "ana", where_, {{"p1", 2.5}, {"p2", 4}, {"p9", 7}});
  ASSERT_TRUE(first) << ErrorOf(first);
  EXPECT_EQ(first->status, "draft");
  auto stored = svc_->GetCountWithItems(first->id).value();
  ASSERT_EQ(stored.items.size(), 3u);
  EXPECT_EQ(stored.items[0].product_id, "p1");
  EXPECT_DOUBLE_EQ(stored.items[0].counted_qty, 2.5);
  EXPECT_EQ(stored.items[0].product_name, "Cono");
  EXPECT_DOUBLE_EQ(stored.items[2].counted_qty, 0);  // no entry: 0; "p9" is not in the sheet
  EXPECT_EQ(stored.count.local_code, "L7");
  EXPECT_EQ(stored.count.terminal_id, "T1");

  // User and local code change but the terminal stays T1, so this has to update the first draft
  // and not open a second.
  auto second = svc_->SaveDraft(tpl, "beto", {"L8", "branch-1", "T1"}, {{"p3", 1}});
  ASSERT_TRUE(second) << ErrorOf(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(Drafts(), 1);
  auto again = svc_->GetCountWithItems(first->id).value();
  EXPECT_EQ(again.count.user_name, "beto");
  EXPECT_EQ(again.count.local_code, "L8");
  // Saving again keeps the times of the first save and moves just updated_at.
  EXPECT_EQ(again.count.counted_at, first->counted_at);
  EXPECT_EQ(again.count.created_at, first->created_at);
  EXPECT_GT(again.count.updated_at, first->updated_at);
  // Quantities are replaced as a set and not merged: p1 had 2.5, is left out of the second save
  // and so drops to 0.
  EXPECT_DOUBLE_EQ(again.items[0].counted_qty, 0);
  EXPECT_DOUBLE_EQ(again.items[2].counted_qty, 1);

  auto info = svc_->GetDraftInfo(tpl, "T1").value();
  EXPECT_TRUE(info.exists);
  EXPECT_EQ(info.user_name, "beto");
  EXPECT_EQ(info.updated_at, again.count.updated_at);
  EXPECT_EQ(info.quantities, (CountQuantities{{"p1", 0}, {"p2", 0}, {"p3", 1}}));
  // Another terminal has no draft of it.
  auto other = svc_->GetDraftInfo(tpl, "T2").value();
  // Having no draft is a normal answer with exists false, not an error.
  EXPECT_FALSE(other.exists);
  EXPECT_TRUE(other.quantities.empty());
}

TEST_F(CountServiceTest, FinishingPromotesTheDraftOnceAndThenStartsAnew) {
  std::string tpl = Template("Cierre", {"p1", "p2"});
  // Without a draft: inserted and completed at once.
  auto direct = svc_->SaveCount(tpl, "ana", where_, {{"p1", 3}});
  ASSERT_TRUE(direct) << ErrorOf(direct);
  EXPECT_EQ(direct->status, "completed");
  EXPECT_EQ(Drafts(), 0);

  auto draft = svc_->SaveDraft(tpl, "ana", where_, {{"p1", 1}});
  ASSERT_TRUE(draft);
  EXPECT_NE(draft->id, direct->id);
  // The template is renamed while the draft exists: the count keeps the first name.
  ASSERT_TRUE(svc_->UpdateTemplate(tpl, "Cierre nuevo", "", true));
  // Finishing takes over the draft's row: the id stays, the status changes, and the quantity goes
  // from 1 to the 5 passed here.
  auto done = svc_->SaveCount(tpl, "beto", where_, {{"p1", 5}});
  ASSERT_TRUE(done) << ErrorOf(done);
  EXPECT_EQ(done->id, draft->id);
  EXPECT_EQ(done->status, "completed");
  auto stored = svc_->GetCountWithItems(done->id).value();
  EXPECT_EQ(stored.count.status, "completed");
  EXPECT_EQ(stored.count.template_name, "Cierre");
  // The counted time is set again on finishing, so it is later than the draft's. Saving a draft
  // again, by contrast, leaves it alone.
  EXPECT_EQ(stored.count.counted_at, done->counted_at);
  EXPECT_GT(stored.count.counted_at, draft->counted_at);
  EXPECT_DOUBLE_EQ(stored.items[0].counted_qty, 5);

  // A second finish of the same sheet is a new count; the completed one stays as it was.
  auto next = svc_->SaveCount(tpl, "beto", where_, {{"p1", 9}});
  ASSERT_TRUE(next);
  EXPECT_NE(next->id, done->id);
  // With no draft left to take the name from, the new count gets the template's current one.
  EXPECT_EQ(next->template_name, "Cierre nuevo");
  EXPECT_DOUBLE_EQ(svc_->GetCountWithItems(done->id).value().items[0].counted_qty, 5);

  // A limit of 0 does not mean an empty list: all three counts come back, namely the direct one,
  // the promoted draft and this last one.
  auto list = svc_->ListCounts(0).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, next->id);  // newest counted time first
}

TEST_F(CountServiceTest, AFailedPromotionLeavesTheDraftWithTheNewQuantities) {
  std::string tpl = Template("Cierre", {"p1"});
  ASSERT_TRUE(svc_->SaveDraft(tpl, "ana", where_, {{"p1", 1}}));
  // The trigger fires on updates that set the status column, and ABORT undoes that statement and
  // returns an error. Saving the draft below comes before the trigger exists and isn't affected by
  // it.
  Exec(
      "CREATE TRIGGER refuse_promotion BEFORE UPDATE OF status ON inventory_counts "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto done = svc_->SaveCount(tpl, "ana", where_, {{"p1", 8}});
  EXPECT_FALSE(done);
  auto info = svc_->GetDraftInfo(tpl, "T1").value();
  ASSERT_TRUE(info.exists);
  // The draft held 1, so finding 8 means the new quantities were stored before the status change
  // failed and were not rolled back with it. The user can finish again without typing them anew.
  EXPECT_DOUBLE_EQ(info.quantities["p1"], 8);
}

TEST_F(CountServiceTest, DiscardRemovesOnlyTheDraft) {
  std::string tpl = Template("Cierre", {"p1"});
  EXPECT_TRUE(svc_->DiscardDraft(tpl, "T1"));  // nothing to discard
  // No quantities are given, yet the sheet's one line is stored with the count. The item total
  // further down depends on that line.
  auto done = svc_->SaveCount(tpl, "ana", where_, {});
  ASSERT_TRUE(done);
  ASSERT_TRUE(svc_->SaveDraft(tpl, "ana", where_, {{"p1", 2}}));
  ASSERT_TRUE(svc_->DiscardDraft(tpl, "T1"));
  EXPECT_EQ(Drafts(), 0);
  // The draft had a line of its own for p1, so 1 shows that discarding removed the draft's lines
  // along with it and left the completed count's line in place.
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_count_items"), 1);  // the completed line
  EXPECT_TRUE(svc_->GetCountWithItems(done->id));
}

TEST_F(CountServiceTest, RefusalsOfTheSheet) {
  std::string empty = Template("Vacía", {});
  EXPECT_TRUE(svc_->LoadForCounting(empty));  // loads, but can't be saved
  EXPECT_EQ(ErrorOf(svc_->SaveDraft(empty, "ana", where_, {})), kTemplateWithoutItems);
  EXPECT_EQ(ErrorOf(svc_->SaveCount(empty, "ana", where_, {})), kTemplateWithoutItems);
  // An unknown template and, further down, an inactive one give the same message here, so the
  // screen can't tell the two apart by it.
  EXPECT_EQ(ErrorOf(svc_->LoadForCounting("nope")), kTemplateUnavailable);
  EXPECT_EQ(ErrorOf(svc_->GetCountWithItems("nope")), kCountNotFound);

  // An inactive template can't be counted, but what was stored of it stays readable.
  std::string tpl = Template("Cierre", {"p1"});
  auto draft = svc_->SaveDraft(tpl, "ana", where_, {{"p1", 1}});
  ASSERT_TRUE(draft);
  // Deleting switches the template off and keeps its row: it drops out of the active list below
  // but still counts among the two in the full one.
  ASSERT_TRUE(svc_->DeleteTemplate(tpl));
  EXPECT_EQ(ErrorOf(svc_->LoadForCounting(tpl)), kTemplateUnavailable);
  EXPECT_EQ(ErrorOf(svc_->SaveDraft(tpl, "ana", where_, {})), kTemplateUnavailable);
  EXPECT_EQ(ErrorOf(svc_->SaveCount(tpl, "ana", where_, {})), kTemplateUnavailable);
  EXPECT_TRUE(svc_->ListTemplateItems(tpl).value().empty());
  // The one count listed is the draft, so this list isn't limited to completed counts.
  EXPECT_EQ(svc_->ListCounts(100).value().size(), 1u);
  EXPECT_TRUE(svc_->GetCountWithItems(draft->id));
  EXPECT_EQ(svc_->ListTemplates(true).value().size(), 1u);  // "Vacía"
  EXPECT_EQ(svc_->ListTemplates(false).value().size(), 2u);
  EXPECT_EQ(svc_->ListActiveProducts().value().size(), 4u);
}

}  // namespace
}  // namespace pos::service
