/*
 * Checks how inventory count templates, their items, and the counts and drafts taken from them are
 * stored and read back through one repository. Tests write through the repository, then verify by
 * reading through it or by raw SQL, which also plants the rows, triggers and table renames needed
 * to force odd data and failures. Single-record reads answer on two levels: the outer result tells
 * whether the query worked, the inner optional whether a row was found. Writes that touch several
 * rows are made to fail midway, to show that nothing of them stays. The fixture's products and
 * template "t1" must exist first, since the count helper refers to that template by id.
 */
#include "repository/sqlite/inventory_count_repository.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "domain/errors.h"
#include "repository/sqlite/category_repository.h"
#include "repository/sqlite/mt_fixture.h"
#include "repository/sqlite/product_repository.h"

namespace pos::sqlite {
namespace {

using domain::CountTemplate;
using domain::CountTemplateItem;
using domain::InventoryCount;
using domain::InventoryCountItem;
using testing::LocalTime;
using testing::MtFixture;

// Gives each test one category, three products and template "t1" with no items. The static helpers
// only build records in memory, so a test can alter a field before storing one.
class InventoryCountRepositoryTest : public MtFixture {
 protected:
  // The order matters: products name category "c1", and the items and counts that tests add later
  // name the products and "t1".
  void SetUp() override {
    MtFixture::SetUp();
    ASSERT_TRUE(CategoryRepository(db_).Create(MakeCategory("c1", "General")));
    ProductRepository products(db_);
    // The names sort as Barquillo, Cono, Vaso (p2, p1, p3), unlike the ids, so a listing ordered
    // by name can be told from one ordered by id.
    for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"p1", "Cono"}, {"p2", "Barquillo"}, {"p3", "Vaso"}}) {
      ASSERT_TRUE(products.Create(MakeProduct(id, "c1", name)));
    }
    ASSERT_TRUE(repo.CreateTemplate(MakeTemplate("t1", "Cierre")));
  }

  static CountTemplate MakeTemplate(std::string id, std::string name) {
    CountTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.description = "semanal";
    t.is_active = true;
    t.created_at = LocalTime(2025, 1, 1, 9, 0, 0);
    t.updated_at = t.created_at;
    return t;
  }
  static CountTemplateItem MakeItem(std::string id, std::string tpl, std::string product,
                                    int64_t pos) {
    CountTemplateItem i;
    i.id = std::move(id);
    i.template_id = std::move(tpl);
    i.product_id = std::move(product);
    i.position = pos;
    return i;
  }
  // Always a count of template "t1", with one instant for all three times. A test that finds
  // counted_at and updated_at different afterwards knows the repository changed one of them.
  static InventoryCount MakeCount(std::string id, std::string terminal, std::string user, Time at) {
    InventoryCount c;
    c.id = std::move(id);
    c.template_id = "t1";
    c.template_name = "Cierre";
    c.local_code = "L1";
    c.branch_id = "branch-1";
    c.terminal_id = std::move(terminal);
    c.user_name = std::move(user);
    c.status = "completed";
    c.counted_at = at;
    c.created_at = at;
    c.updated_at = at;
    return c;
  }
  static InventoryCountItem Line(std::string id, std::string product, int64_t pos, double qty) {
    InventoryCountItem i;
    i.id = std::move(id);
    // A deliberately wrong owner: the repository must store the line under the id of the count it
    // is saved with, which CreateCountIsAllOrNothing checks by reading back "k1".
    i.count_id = "ignored";
    i.product_id = std::move(product);
    i.sku = "SKU-" + i.product_id;
    i.product_name = "Nombre " + i.product_id;
    i.uom = "un";
    i.position = pos;
    i.counted_qty = qty;
    return i;
  }
  // Keeps the order in which the lines were returned, so comparing the result checks the sorting
  // as well as the membership.
  static std::vector<std::string> LineIds(const std::vector<InventoryCountItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
  }

  // Built together with the fixture object, before SetUp runs; db_ belongs to the base class and
  // so is constructed earlier.
  InventoryCountRepository repo{db_};
};

// i3 comes first with position 1. i1 and i2 tie at 2, and the product name decides: Barquillo (i2)
// before Cono (i1).
TEST_F(InventoryCountRepositoryTest, TemplateItemsJoinTheirProducts) {
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i1", "t1", "p1", 2)));
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i2", "t1", "p2", 2)));
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i3", "t1", "p3", 1)));
  // An inactive product stays listed, and the unit comes from the product row as it is now, not
  // from when the item was added.
  Exec("UPDATE products SET uom = 'kg', is_active = 0 WHERE id = 'p3'");
  // An item whose product row is gone (foreign keys off) is not listed.
  ExecWithoutForeignKeys(
      "INSERT INTO count_template_items (id, template_id, product_id, position) "
      "VALUES ('i4', 't1', 'gone', 0)");

  auto items = repo.ListTemplateItems("t1");
  ASSERT_TRUE(items) << items.error().Message();
  std::vector<std::string> ids;
  for (const auto& i : *items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"i3", "i2", "i1"}));  // position, then name
  EXPECT_EQ((*items)[0].product_name, "Vaso");
  EXPECT_EQ((*items)[0].sku, "SKU-p3");
  EXPECT_EQ((*items)[0].uom, "kg");

  // A product twice, or a template gone, is told in Spanish as a refusal of what was asked.
  auto dup = repo.AddTemplateItem(MakeItem("i5", "t1", "p1", 9));
  // The id is new and position 9 is free, so it is the pair of template and product that may not
  // repeat. The next test puts p1 in two templates without trouble.
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().Is(domain::ErrRefused()));
  EXPECT_EQ(dup.error().Message(), "el producto ya está en la plantilla");
  auto fk = repo.AddTemplateItem(MakeItem("i6", "no-template", "p1", 0));
  ASSERT_FALSE(fk);
  EXPECT_TRUE(fk.error().Is(domain::ErrRefused()));
  EXPECT_EQ(fk.error().Message(), "El producto \"p1\" o la plantilla no existe");
}

// An item is addressed by template and item id together. Naming the wrong template matches no row,
// which counts as success and changes nothing.
TEST_F(InventoryCountRepositoryTest, ItemChangesStayWithinTheirTemplate) {
  ASSERT_TRUE(repo.CreateTemplate(MakeTemplate("t2", "Otra")));
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i1", "t1", "p1", 0)));
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i2", "t2", "p1", 0)));
  ASSERT_TRUE(repo.RemoveTemplateItem("t2", "i1"));
  ASSERT_TRUE(repo.UpdateTemplateItemPosition("t2", "i1", 7));
  // Still 0 proves two things: the removal through "t2" left i1 in place, and the move to 7 did
  // not reach it.
  EXPECT_EQ(Count("SELECT position FROM count_template_items WHERE id = 'i1'"), 0);
  // Positions are plain sort keys, and a negative one is stored as given.
  ASSERT_TRUE(repo.UpdateTemplateItemPosition("t1", "i1", -3));
  EXPECT_EQ(Count("SELECT position FROM count_template_items WHERE id = 'i1'"), -3);
  ASSERT_TRUE(repo.RemoveTemplateItem("t1", "i1"));
  // The row left is i2, the same product in the other template.
  EXPECT_EQ(Count("SELECT count(*) FROM count_template_items"), 1);
}

TEST_F(InventoryCountRepositoryTest, DeleteTemplateIsAllOrNothing) {
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i1", "t1", "p1", 0)));
  // The second statement fails: the deactivation before it must not stay.
  Exec(
      "CREATE TRIGGER refuse_item_delete BEFORE DELETE ON count_template_items "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Both checks below must see the state from before the call: the template active and its item
  // present.
  EXPECT_FALSE(repo.DeleteTemplate("t1"));
  EXPECT_EQ(Count("SELECT is_active FROM count_templates WHERE id = 't1'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM count_template_items WHERE template_id = 't1'"), 1);
}

// Deleting a template keeps its row, marked inactive, and removes its items. Counts already taken
// from it stay and can still refer to it.
TEST_F(InventoryCountRepositoryTest, DeleteTemplateDeactivatesAndEmptiesIt) {
  ASSERT_TRUE(repo.CreateTemplate(MakeTemplate("t0", "Apertura")));
  ASSERT_TRUE(repo.AddTemplateItem(MakeItem("i1", "t1", "p1", 0)));
  ASSERT_TRUE(repo.CreateCount(MakeCount("k1", "T1", "ana", LocalTime(2025, 2, 1, 10, 0, 0)), {}));

  ASSERT_TRUE(repo.DeleteTemplate("t1"));
  auto t = repo.GetTemplate("t1");
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->has_value());
  EXPECT_FALSE((*t)->is_active);
  EXPECT_EQ(Count("SELECT count(*) FROM count_template_items WHERE template_id = 't1'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_counts WHERE template_id = 't1'"), 1);

  // Accepts the whole result, so a failed listing is reported here and compares as an empty list
  // instead of being dereferenced.
  auto names = [](const Result<std::vector<CountTemplate>>& r) {
    std::vector<std::string> out;
    EXPECT_TRUE(r);
    if (r)
      for (const auto& t : *r) out.push_back(t.name);
    return out;
  };
  // The argument true limits the listing to active templates; false brings the deleted one back
  // into view.
  EXPECT_EQ(names(repo.ListTemplates(true)), (std::vector<std::string>{"Apertura"}));
  EXPECT_EQ(names(repo.ListTemplates(false)), (std::vector<std::string>{"Apertura", "Cierre"}));

  // An unknown id is a successful read with no value, not an error.
  auto none = repo.GetTemplate("nope");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// The update time is the caller's, not the clock's. An empty description and a false flag are
// written as real values rather than taken as "leave unchanged".
TEST_F(InventoryCountRepositoryTest, UpdateTemplateWritesTheRecordsTime) {
  CountTemplate t = MakeTemplate("t1", "Cierre diario");
  t.description = "";
  t.is_active = false;
  t.updated_at = LocalTime(2025, 5, 5, 5, 5, 5);
  ASSERT_TRUE(repo.UpdateTemplate(t));
  auto got = repo.GetTemplate("t1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->name, "Cierre diario");
  EXPECT_EQ((*got)->description, "");
  EXPECT_FALSE((*got)->is_active);
  EXPECT_EQ((*got)->updated_at, t.updated_at);
  EXPECT_EQ((*got)->created_at, LocalTime(2025, 1, 1, 9, 0, 0));
}

TEST_F(InventoryCountRepositoryTest, CreateCountIsAllOrNothing) {
  const Time at = LocalTime(2025, 2, 1, 10, 0, 0);
  InventoryCount count = MakeCount("k1", "T1", "ana", at);
  // The lines are passed with positions 1 and 0, so reading them back as l2, l1 shows that
  // position orders them, not insertion.
  auto ok = repo.CreateCount(count, {Line("l1", "p1", 1, 2.5), Line("l2", "p2", 0, 3)});
  ASSERT_TRUE(ok) << ok.error().Message();
  auto got = repo.GetCount("k1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->status, "completed");
  EXPECT_EQ((*got)->template_name, "Cierre");
  EXPECT_EQ((*got)->local_code, "L1");
  EXPECT_EQ((*got)->counted_at, at);
  auto lines = repo.GetCountItems("k1");
  ASSERT_TRUE(lines);
  EXPECT_EQ(LineIds(*lines), (std::vector<std::string>{"l2", "l1"}));
  EXPECT_EQ((*lines)[1].counted_qty, 2.5);
  EXPECT_EQ((*lines)[1].count_id, "k1");
  EXPECT_EQ((*lines)[1].sku, "SKU-p1");

  // The third line repeats an id: the header and the first two lines go too.
  auto bad =
      repo.CreateCount(MakeCount("k2", "T1", "ana", at),
                       {Line("m1", "p1", 0, 1), Line("m2", "p2", 1, 1), Line("l1", "p3", 2, 1)});
  // "l1" already belongs to count k1: line ids are unique across all counts, not just within one.
  ASSERT_FALSE(bad);
  // rfind with start 0 can match only at index 0, so a result of 0 means the message begins with
  // this prefix. The added prefix must not hide the cause, which IsUniqueViolation still
  // recognizes.
  EXPECT_EQ(bad.error().Message().rfind("insert count item: ", 0), 0u) << bad.error().Message();
  EXPECT_TRUE(db::IsUniqueViolation(bad.error()));
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_counts WHERE id = 'k2'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_count_items WHERE id IN ('m1', 'm2')"), 0);

  auto no_template = repo.CreateCount(
      [&] {
        auto c = MakeCount("k3", "T1", "ana", at);
        c.template_id = "nope";
        return c;
      }(),
      {});
  ASSERT_FALSE(no_template);
  // The prefix names the step that failed: with an unknown template the header itself is rejected,
  // before any line.
  EXPECT_EQ(no_template.error().Message().rfind("insert count header: ", 0), 0u);
}

// A draft is identified by template and terminal, not by the id passed in. A second save for the
// same pair rewrites the existing draft and swaps all its lines.
TEST_F(InventoryCountRepositoryTest, UpsertDraftReplacesTheTerminalsDraft) {
  const Time first_at = LocalTime(2025, 3, 1, 10, 0, 0);
  InventoryCount first = MakeCount("d1", "T1", "ana", first_at);
  first.status = "completed";  // an inserted draft is always a draft
  auto saved = repo.UpsertDraft(first, {Line("a1", "p1", 0, 1), Line("a2", "p2", 1, 2)});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->id, "d1");
  EXPECT_EQ(saved->status, "draft");

  const Time second_at = LocalTime(2025, 3, 1, 11, 0, 0);
  InventoryCount second = MakeCount("d2", "T1", "bea", second_at);
  second.template_name = "Renombrada";
  second.local_code = "L2";
  saved = repo.UpsertDraft(second, {Line("b1", "p3", 0, 4.25)});
  ASSERT_TRUE(saved) << saved.error().Message();
  // "d2" is never stored. Callers must go on with the returned id, since lines and promotion hang
  // on it.
  EXPECT_EQ(saved->id, "d1");
  EXPECT_EQ(saved->user_name, "bea");

  EXPECT_EQ(Count("SELECT count(*) FROM inventory_counts"), 1);
  auto draft = repo.GetDraft("t1", "T1");
  ASSERT_TRUE(draft && draft->has_value());
  EXPECT_EQ((*draft)->id, "d1");
  EXPECT_EQ((*draft)->user_name, "bea");
  EXPECT_EQ((*draft)->local_code, "L2");
  // A later save changes the user, local code and update time, but keeps the template name and
  // counted_at of the first: 10:00 stays while updated_at moves to 11:00.
  EXPECT_EQ((*draft)->template_name, "Cierre");
  EXPECT_EQ((*draft)->counted_at, first_at);
  EXPECT_EQ((*draft)->updated_at, second_at);
  EXPECT_TRUE((*draft)->IsDraft());
  auto lines = repo.GetCountItems("d1");
  ASSERT_TRUE(lines);
  EXPECT_EQ(LineIds(*lines), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(lines->front().counted_qty, 4.25);

  // Another terminal gets a draft of its own.
  saved = repo.UpsertDraft(MakeCount("d3", "T2", "caro", second_at), {});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->id, "d3");
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_counts WHERE status = 'draft'"), 2);
  auto none = repo.GetDraft("t1", "T9");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// Saving over a draft clears its old lines before inserting new ones, so without a single
// transaction a bad line would cost the user the earlier work.
TEST_F(InventoryCountRepositoryTest, FailedDraftSaveKeepsThePreviousDraft) {
  const Time at = LocalTime(2025, 3, 1, 10, 0, 0);
  ASSERT_TRUE(repo.UpsertDraft(MakeCount("d1", "T1", "ana", at),
                               {Line("a1", "p1", 0, 1), Line("a2", "p2", 1, 2)}));
  // Third line repeats the second one's id: the update, the clearing and the first lines roll
  // back together.
  auto bad =
      repo.UpsertDraft(MakeCount("dx", "T1", "bea", at.Add(Duration::Hours(1))),
                       {Line("b1", "p1", 0, 9), Line("b2", "p2", 1, 9), Line("b2", "p3", 2, 9)});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("insert count item: ", 0), 0u) << bad.error().Message();

  auto draft = repo.GetDraft("t1", "T1");
  ASSERT_TRUE(draft && draft->has_value());
  EXPECT_EQ((*draft)->user_name, "ana");
  EXPECT_EQ((*draft)->updated_at, at);
  auto lines = repo.GetCountItems("d1");
  ASSERT_TRUE(lines);
  EXPECT_EQ(LineIds(*lines), (std::vector<std::string>{"a1", "a2"}));
  // Counted over the whole table, so a stray b1 or b2 left under any count would show.
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_count_items"), 2);
}

// Promotion turns a draft into a completed count and stamps both counted_at and updated_at with
// the given time, here 12:00 in place of 10:00.
TEST_F(InventoryCountRepositoryTest, PromoteDraftOnlyOnce) {
  const Time at = LocalTime(2025, 3, 1, 10, 0, 0);
  ASSERT_TRUE(repo.UpsertDraft(MakeCount("d1", "T1", "ana", at), {Line("a1", "p1", 0, 1)}));
  const Time done = LocalTime(2025, 3, 1, 12, 0, 0);
  auto ok = repo.PromoteDraft("d1", done);
  ASSERT_TRUE(ok) << ok.error().Message();
  auto got = repo.GetCount("d1");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->status, "completed");
  EXPECT_EQ((*got)->counted_at, done);
  EXPECT_EQ((*got)->updated_at, done);

  // A count already completed and an id that does not exist give the same refusal, so a caller
  // cannot tell them apart by the message.
  for (const std::string id : {"d1", "nope"}) {
    auto again = repo.PromoteDraft(id, done);
    ASSERT_FALSE(again) << id;
    EXPECT_EQ(again.error().Message(), "borrador no encontrado o ya finalizado");
  }
  // The terminal may start a new draft of the template.
  auto next = repo.UpsertDraft(MakeCount("d2", "T1", "ana", done), {});
  ASSERT_TRUE(next);
  // The completed d1 no longer matches as a draft, so this save inserts a new row under its own id
  // instead of rewriting d1.
  EXPECT_EQ(next->id, "d2");
}

// k0 to k4 fall on January 1 to 5, the even ones drafts and the odd ones completed. A limit of 3
// gives k4, k3, k2, so both kinds share one list.
TEST_F(InventoryCountRepositoryTest, ListCountsNewestFirstWithTheLimit) {
  for (int i = 0; i < 5; ++i) {
    // Each count has its own terminal; with a shared one, the drafts k2 and k4 would overwrite k0
    // instead of adding rows.
    auto c = MakeCount(fmt::format("k{}", i), fmt::format("T{}", i), "ana",
                       LocalTime(2025, 1, 1 + i, 10, 0, 0));
    if (i % 2 == 0) {
      ASSERT_TRUE(repo.UpsertDraft(c, {}));
    } else {
      ASSERT_TRUE(repo.CreateCount(c, {}));
    }
  }
  auto got = repo.ListCounts(3);
  ASSERT_TRUE(got) << got.error().Message();
  std::vector<std::string> ids;
  for (const auto& c : *got) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"k4", "k3", "k2"}));
  auto all = repo.ListCounts(100);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5u);
  // A limit of 0 means no rows, not "no limit".
  auto none = repo.ListCounts(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Raw SQL is used because the record's text fields are plain strings and cannot carry NULL. Such
// columns must read as empty text, and a NULL time as the zero time, rather than fail the read.
TEST_F(InventoryCountRepositoryTest, NullableCountColumnsReadAsEmpty) {
  Exec(
      "INSERT INTO inventory_counts (id, template_id, template_name, local_code, branch_id, "
      "terminal_id, user_name, status, counted_at, created_at, updated_at) VALUES "
      "('k1', 't1', 'Cierre', NULL, NULL, NULL, NULL, 'completed', '2025-01-01 10:00:00', "
      "'2025-01-01 10:00:00', NULL)");
  Exec(
      "INSERT INTO inventory_count_items (id, count_id, product_id, sku, product_name, uom, "
      "position, counted_qty) VALUES ('l1', 'k1', 'p1', NULL, NULL, NULL, 0, 1.5)");
  auto got = repo.GetCount("k1");
  ASSERT_TRUE(got && got->has_value()) << (got ? "" : got.error().Message());
  EXPECT_TRUE((*got)->updated_at.IsZero());
  EXPECT_EQ((*got)->terminal_id, "");
  // Stored times are read as UTC here: 1735689600 is midnight UTC of 2025-01-01, and 36000 seconds
  // more make the 10:00:00 in the row.
  EXPECT_EQ((*got)->counted_at, Time::FromUnix(1735725600));
  auto lines = repo.GetCountItems("k1");
  ASSERT_TRUE(lines) << lines.error().Message();
  EXPECT_EQ(lines->front().sku, "");
  EXPECT_EQ(lines->front().counted_qty, 1.5);
}

TEST_F(InventoryCountRepositoryTest, DeleteCountTakesItsLines) {
  const Time at = LocalTime(2025, 3, 1, 10, 0, 0);
  ASSERT_TRUE(repo.CreateCount(MakeCount("k1", "T1", "ana", at), {Line("l1", "p1", 0, 1)}));
  ASSERT_TRUE(repo.CreateCount(MakeCount("k2", "T1", "ana", at), {Line("l2", "p1", 0, 1)}));
  ASSERT_TRUE(repo.DeleteCount("k1"));
  // Deleting an unknown count succeeds and removes nothing, as the counts below confirm.
  ASSERT_TRUE(repo.DeleteCount("nope"));
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_counts"), 1);
  // Only l2 is left: the lines of k1 went with it, those of k2 were not touched.
  EXPECT_EQ(Count("SELECT count(*) FROM inventory_count_items"), 1);
  auto gone = repo.GetCount("k1");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

// Renaming the tables makes the reads fail inside the database, and each error must begin with the
// text naming the query that failed.
TEST_F(InventoryCountRepositoryTest, ReadFailuresAreWrapped) {
  Exec("ALTER TABLE inventory_counts RENAME TO counts_gone");
  Exec("ALTER TABLE count_templates RENAME TO templates_gone");
  struct Case {
    std::string prefix;
    Status result;
  };
  // The reads return different result types. Dropping the value and keeping the error lets them
  // share one array.
  auto status = [](const auto& r) -> Status {
    if (r) return Ok();
    return std::unexpected(r.error());
  };
  // The queries run while this array is being built, so the renames above must come first.
  Case cases[] = {
      {"querying count: ", status(repo.GetCount("k1"))},
      {"querying draft: ", status(repo.GetDraft("t1", "T1"))},
      {"querying counts: ", status(repo.ListCounts(10))},
      {"querying count template: ", status(repo.GetTemplate("t1"))},
      {"querying count templates: ", status(repo.ListTemplates(true))},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.prefix;
    EXPECT_EQ(c.result.error().Message().rfind(c.prefix, 0), 0u) << c.result.error().Message();
  }
}

}  // namespace
}  // namespace pos::sqlite
