/*
 * Pins the JSON form of the domain records byte for byte: key order, escaping, time format, and
 * which keys are left out or written as null. Most cases build a record, write it with ToJSON and
 * compare it with a literal text; several then read that text back and write it again, expecting
 * the same bytes. Sales carry most of the weight, through a shared fixture and its golden text,
 * which the sync envelope test also uses. The last part covers the readers' tolerance and their
 * Spanish error messages.
 */
#include "domain/json.h"

#include <gtest/gtest.h>

namespace pos::domain {
namespace {

using money::Amount;

// 2024-03-05 14:30:00.5 at -03:00.
Time Stamp(int minute = 30, int32_t nsec = 500000000) {
  // The offset is given in seconds: -3 * 3600 = -10800. The default 500000000 ns is written as .5,
  // while Stamp(31, 0) has no fraction, so both forms occur in the golden sale.
  return Time::FromCivil({2024, 3, 5, 14, minute, 0, nsec}, -3 * 3600, "-03");
}

// Fixture for the golden text below: a value changed here must be changed there too. Customer,
// branch and sync time stay unset on purpose, to show that their keys are left out.
Sale SaleWithoutCustomer() {
  Sale s;
  s.id = "s1";
  s.terminal_id = "T1";
  s.shift_id = "sh1";
  s.cashier_id = "c1";
  s.folio_number = 42;
  s.subtotal = Amount(250000);
  s.tax_total = Amount(39916);
  // The total equals the subtotal; the tax is recorded beside it and not added on top.
  s.total = Amount(250000);
  s.status = "completed";
  SaleItem item;
  item.id = "i1";
  item.sale_id = "s1";
  item.product_id = "p1";
  // The angle brackets and the ampersand are there to be escaped, the accented letter to be
  // written as it is.
  item.product_name = "Cono <Doble> & Más";
  item.sku = "SKU1";
  item.quantity = 2;
  // Two units at 125000 make the line's 250000.
  item.unit_price = Amount(125000);
  item.tax_rate = 1900;
  item.tax_amount = Amount(39916);
  item.subtotal = Amount(250000);
  item.total = Amount(250000);
  SaleItemAddon addon;
  addon.id = "a1";
  addon.sale_item_id = "i1";
  addon.addon_id = "ad1";
  addon.name = "Chispas";
  addon.price = Amount(50000);
  addon.quantity = 1;
  addon.base_bar_units = 1;
  item.addons.push_back(addon);
  item.created_at = Stamp();
  s.items.push_back(item);
  Payment pay;
  pay.id = "pay1";
  pay.sale_id = "s1";
  pay.method = "cash";
  pay.amount = Amount(250000);
  pay.created_at = Stamp();
  s.payments.push_back(pay);
  s.created_at = Stamp();
  // One minute later than created_at, so a mix-up of the two times would show in the text.
  s.updated_at = Stamp(31, 0);
  return s;
}

// Compact, with the keys in the writer's order. Empty lists such as modifiers and promotions
// appear as null and empty texts such as barcode and notes as "", whereas unset optional keys,
// customer_id among them, do not appear at all.
constexpr std::string_view kSaleGolden =
    R"({"id":"s1","terminal_id":"T1","shift_id":"sh1","cashier_id":"c1","folio_number":42,)"
    R"("subtotal":250000,"tax_total":39916,"discount_total":0,"total":250000,)"
    R"("status":"completed","items":[{"id":"i1","sale_id":"s1","product_id":"p1",)"
    R"("product_name":"Cono \u003cDoble\u003e \u0026 Más","sku":"SKU1","barcode":"",)"
    R"("quantity":2,"unit_price":125000,"discount":0,"tax_rate":1900,"tax_amount":39916,)"
    R"("subtotal":250000,"total":250000,"modifiers":null,"addons":[{"id":"a1",)"
    R"("sale_item_id":"i1","addon_id":"ad1","name":"Chispas","price":50000,"quantity":1,)"
    R"("base_bar_units":1}],"notes":"","sort_order":0,)"
    R"("created_at":"2024-03-05T14:30:00.5-03:00"}],"payments":[{"id":"pay1","sale_id":"s1",)"
    R"("method":"cash","amount":250000,"reference":"","change_given":0,)"
    R"("created_at":"2024-03-05T14:30:00.5-03:00"}],"promotions":null,"notes":"",)"
    R"("created_at":"2024-03-05T14:30:00.5-03:00","updated_at":"2024-03-05T14:31:00-03:00"})";

// Compares text, not parsed values, so a change in key order or escaping fails as well.
TEST(SaleJSON, WithoutCustomerMatchesGolden) {
  EXPECT_EQ(json::Write(ToJSON(SaleWithoutCustomer())), kSaleGolden);
}

// Starts from the text, so the reader is checked against the fixed format and not merely against
// what the writer happens to produce.
TEST(SaleJSON, GoldenReadsBackToTheSameBytes) {
  auto parsed = json::Parse(kSaleGolden);
  ASSERT_TRUE(parsed);
  auto sale = SaleFromJSON(*parsed);
  ASSERT_TRUE(sale) << sale.error().Message();
  EXPECT_EQ(sale->items.at(0).product_name, "Cono <Doble> & Más");
  // Price 50000 times quantity 1.
  EXPECT_EQ(sale->items.at(0).addons.at(0).LineTotal().Value(), 50000);
  EXPECT_FALSE(sale->synced_at.has_value());
  EXPECT_EQ(sale->created_at, Stamp());
  // The offset must survive reading; without it the time could not be written back with -03:00.
  EXPECT_EQ(sale->created_at.Offset(), -3 * 3600);
  EXPECT_EQ(json::Write(ToJSON(*sale)), kSaleGolden);
}

// Sets the optional fields that the golden sale lacks and checks where each key lands.
TEST(SaleJSON, OptionalKeysAppearInTheirPlaceWhenSet) {
  Sale s = SaleWithoutCustomer();
  // Emptied so that the document shows null for items, and so that the round trip covers empty
  // lists.
  s.items.clear();
  s.payments.clear();
  s.terminal_name = "Caja 1";
  s.branch_id = "B1";
  s.branch_name = "Centro";
  s.company_id = "C1";
  s.local_code = "L01";
  s.customer_id = "cu1";
  s.customer_name = "Ana";
  // This is 17:30 UTC on 2024-03-05, the same moment as 14:30 at -03:00, and it is written with Z.
  s.synced_at = Time::FromUnix(1709659800);
  s.document_type = 41;
  AppliedPromotion whole;
  whole.id = "ap1";
  whole.sale_id = "s1";
  whole.promotion_id = "pr1";
  whole.promotion_name = "2x1";
  whole.discount_amount = Amount(1000);
  // Copied from the promotion for the whole sale; only the id and sale_item_id differ, so the two
  // texts below differ in just those keys.
  AppliedPromotion line = whole;
  line.id = "ap2";
  line.sale_item_id = "i1";
  s.promotions = {whole, line};

  json::Value v = ToJSON(s);
  std::vector<std::string> keys;
  // Iteration yields the keys in document order, so the comparison checks their sequence as well
  // as their presence.
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "terminal_id",
                                            "terminal_name",
                                            "branch_id",
                                            "branch_name",
                                            "company_id",
                                            "local_code",
                                            "shift_id",
                                            "cashier_id",
                                            "customer_id",
                                            "customer_name",
                                            "folio_number",
                                            "document_type",
                                            "subtotal",
                                            "tax_total",
                                            "discount_total",
                                            "total",
                                            "status",
                                            "items",
                                            "payments",
                                            "promotions",
                                            "notes",
                                            "created_at",
                                            "updated_at",
                                            "synced_at"}));
  EXPECT_EQ(json::Write(v["synced_at"]), R"("2024-03-05T17:30:00Z")");
  EXPECT_TRUE(v["items"].is_null());
  // The first entry has no sale_item_id key because it is empty. The unset created_at is still
  // written, as year 1 in UTC.
  EXPECT_EQ(json::Write(v["promotions"]),
            R"([{"id":"ap1","sale_id":"s1","promotion_id":"pr1","promotion_name":"2x1",)"
            R"("discount_amount":1000,"created_at":"0001-01-01T00:00:00Z"},)"
            R"({"id":"ap2","sale_id":"s1","sale_item_id":"i1","promotion_id":"pr1",)"
            R"("promotion_name":"2x1","discount_amount":1000,)"
            R"("created_at":"0001-01-01T00:00:00Z"}])");

  // Reads the value directly, without going through text. Null items must become an empty list
  // again for the final comparison to hold.
  auto back = SaleFromJSON(v);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(json::Write(ToJSON(*back)), json::Write(v));
}

// The till's own split of the cart's discount travels with the sale: each line's share, and
// the lines each promotion was given for, only when there are some.
TEST(SaleJSON, SharesAndPromotionLinesTravelWhenThereAreSome) {
  // Begins with a sale that has one line and no promotions, then adds a share to the line and two
  // promotions.
  Sale s = SaleWithoutCustomer();
  s.items[0].cart_discount_share = Amount(29900);
  AppliedPromotion scoped;
  scoped.id = "ap1";
  scoped.promotion_name = "Snacks 15";
  scoped.discount_amount = Amount(29900);
  scoped.line_positions = {0, 2};
  // The same promotion without line positions, to show that an empty list drops the key instead of
  // writing null.
  AppliedPromotion whole = scoped;
  whole.id = "ap2";
  whole.line_positions = {};
  s.promotions = {scoped, whole};

  json::Value v = ToJSON(s);
  EXPECT_EQ(v["items"][0]["cart_discount_share"], 29900);
  EXPECT_EQ(json::Write(v["promotions"][0]["line_positions"]), "[0,2]");
  EXPECT_FALSE(v["promotions"][1].contains("line_positions"));
  auto back = SaleFromJSON(v);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->items[0].cart_discount_share.Value(), 29900);
  EXPECT_EQ(back->promotions[0].line_positions, (std::vector<size_t>{0, 2}));
  // A missing key reads as an empty list, so both directions agree.
  EXPECT_TRUE(back->promotions[1].line_positions.empty());
  EXPECT_EQ(json::Write(ToJSON(*back)), json::Write(v));

  // A sale without them (a line of no share, a till of an earlier version) keeps its bytes.
  EXPECT_EQ(json::Write(ToJSON(SaleWithoutCustomer())).find("cart_discount_share"),
            std::string::npos);

  // A replacement for line_positions and the part of the message that must name the faulty place.
  struct Bad {
    const char* positions;
    const char* error;
  };
  // A negative number and a fraction are reported by their index in the list: -1 is the second
  // element, hence [1]. A value that is not a list is reported by the key alone, with the type
  // found.
  for (const Bad& bad : {Bad{R"([0,-1])", "«promotions[0].line_positions[1]»"},
                         Bad{R"([1.5])", "«promotions[0].line_positions[0]»"},
                         Bad{R"("0")", "«promotions[0].line_positions», no un texto"}}) {
    SCOPED_TRACE(bad.positions);
    // Each case works on a fresh copy, so the bad value is the only thing wrong with the document.
    json::Value broken = v;
    broken["promotions"][0]["line_positions"] = *json::Parse(bad.positions);
    auto read = SaleFromJSON(broken);
    ASSERT_FALSE(read);
    // Searches for a fragment, so the wording around the path may change without breaking this
    // test.
    EXPECT_NE(read.error().Message().find(bad.error), std::string::npos) << read.error().Message();
  }
}

// Nearly every field gets a distinct value, so a key written from the wrong member shows up.
TEST(ProductJSON, MatchesGolden) {
  Product p;
  p.id = "p1";
  p.category_id = "cat-helados";
  p.sku = "CONO-TGB";
  p.barcode = "7800000000017";
  p.name = "Cono To Go Big";
  p.description = "Cono grande";
  p.uom = "UN";
  p.price = Amount(350000);
  p.cost = Amount(120050);
  p.tax_rate = 1900;
  p.type = "composite";
  p.image_url = "/static/img/cono.png";
  p.color = "#10B981";
  p.sort_order = 3;
  p.category_sort_order = 7;
  p.is_active = true;
  p.base_bar_units = 9;
  // Written under the key helado_size, and the type below under helado_tipo: the JSON keys do not
  // follow the member names here, and renaming a member must not change them.
  p.ice_cream_size = "togo_big";
  p.ice_cream_type = "crema";
  p.base_cat_id = "cat-bases";
  p.addon_cat_id = "cat-toppings";
  p.created_at = Time::FromUnix(1704067200);
  // All nine digits of the fraction must be written, while created_at, a whole second, has none.
  p.updated_at = Time::FromUnix(1704067200, 123456789);
  constexpr std::string_view kGolden =
      R"({"id":"p1","category_id":"cat-helados","sku":"CONO-TGB","barcode":"7800000000017",)"
      R"("name":"Cono To Go Big","description":"Cono grande","uom":"UN","price":350000,)"
      R"("cost":120050,"tax_rate":1900,"type":"composite","image_url":"/static/img/cono.png",)"
      R"("color":"#10B981","sort_order":3,"category_sort_order":7,"is_active":true,)"
      R"("base_bar_units":9,"helado_size":"togo_big","helado_tipo":"crema",)"
      R"("base_cat_id":"cat-bases","addon_cat_id":"cat-toppings",)"
      R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00.123456789Z"})";
  EXPECT_EQ(json::Write(ToJSON(p)), kGolden);

  // Reading has to map the differing keys back to their members, which the size check and the
  // second write confirm.
  auto back = ProductFromJSON(*json::Parse(kGolden));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->base_cat_id, "cat-bases");
  EXPECT_EQ(back->addon_cat_id, "cat-toppings");
  EXPECT_EQ(back->ice_cream_size, "togo_big");
  EXPECT_EQ(json::Write(ToJSON(*back)), kGolden);
}

// The same event is written before and after sending; only the second text may hold sent_at.
TEST(OutboxEventJSON, UnsentHasNoSentAtKey) {
  OutboxEvent e;
  e.id = "e1";
  e.aggregate_id = "s1";
  e.event_type = "sale_completed";
  // The payload is plain text to the event, so it is written as a JSON string with its quotes
  // escaped, not as a nested object.
  e.payload = R"({"id":"s1","total":100})";
  e.created_at = Stamp();
  EXPECT_EQ(json::Write(ToJSON(e)),
            R"({"id":"e1","aggregate_id":"s1","event_type":"sale_completed",)"
            R"("payload":"{\"id\":\"s1\",\"total\":100}",)"
            R"("created_at":"2024-03-05T14:30:00.5-03:00","retries":0,"last_error":""})");

  // The new key belongs between created_at and retries, not at the end.
  e.sent_at = Stamp(45, 0);
  e.retries = 2;
  e.last_error = "timeout";
  EXPECT_EQ(json::Write(ToJSON(e)),
            R"({"id":"e1","aggregate_id":"s1","event_type":"sale_completed",)"
            R"("payload":"{\"id\":\"s1\",\"total\":100}",)"
            R"("created_at":"2024-03-05T14:30:00.5-03:00",)"
            R"("sent_at":"2024-03-05T14:45:00-03:00","retries":2,"last_error":"timeout"})");
}

SyncEnvelope Envelope() {
  SyncEnvelope env;
  env.event_id = "e1";
  env.event_type = "sale_completed";
  // The blanks after the commas and the bare ampersand show whether the sale is parsed and written
  // anew: the result must be compact and escaped.
  env.sale = R"({"id":"s1", "total":100, "items":null, "notes":"a&b"})";
  env.company_id = "C1";
  env.terminal_id = "T1";
  env.terminal_name = "Caja 1";
  env.created_at = Stamp();
  return env;
}

// ToJSON returns a result here because the sale text has to be parsed first. Unlike the optional
// keys of a sale, empty envelope fields such as branch_id and a document_type of 0 are still
// written.
TEST(SyncEnvelopeJSON, EmbedsSaleAsValueAndWritesEveryKey) {
  auto v = ToJSON(Envelope());
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(json::Write(*v),
            R"({"event_id":"e1","event_type":"sale_completed",)"
            R"("sale":{"id":"s1","total":100,"items":null,"notes":"a\u0026b"},)"
            R"("company_id":"C1","branch_id":"","branch_name":"","terminal_id":"T1",)"
            R"("terminal_name":"Caja 1","local_code":"",)"
            R"("created_at":"2024-03-05T14:30:00.5-03:00","document_type":0})");
}

TEST(SyncEnvelopeJSON, SaleOfAnUnsentEventReadsBackAsSale) {
  // The payload of a sale_completed event is the sale's own JSON, carried unchanged.
  SyncEnvelope env = Envelope();
  // Replaces the short sample with the full golden sale, which has nested lists, nulls and
  // escapes.
  env.sale = json::Write(ToJSON(SaleWithoutCustomer()));
  auto v = ToJSON(env);
  ASSERT_TRUE(v);
  // Goes through text and a new parse, as a receiver would get it.
  auto back = SyncEnvelopeFromJSON(*json::Parse(json::Write(*v)));
  ASSERT_TRUE(back) << back.error().Message();
  // The embedded sale must come out with the same bytes that went in, including key order and
  // escapes.
  EXPECT_EQ(back->sale, kSaleGolden);
  EXPECT_EQ(back->terminal_name, "Caja 1");
  EXPECT_EQ(back->created_at, Stamp());
}

// An empty text and broken JSON are treated differently: the first is written as null, the second
// makes the whole envelope fail.
TEST(SyncEnvelopeJSON, EmptyAndInvalidSale) {
  SyncEnvelope env = Envelope();
  env.sale.clear();
  auto v = ToJSON(env);
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["sale"].is_null());

  // Cut off after the colon, so it cannot be parsed.
  env.sale = R"({"id":)";
  EXPECT_FALSE(ToJSON(env).has_value());

  auto read = SyncEnvelopeFromJSON(*json::Parse(R"({"event_id":"e9","sale":null})"));
  ASSERT_TRUE(read);
  // The member keeps the JSON text of the value, so an explicit null reads as the four letters
  // "null", while a missing key leaves the text empty. Code that tests only for an empty sale
  // would miss the first case.
  EXPECT_EQ(read->sale, "null");
  auto missing = SyncEnvelopeFromJSON(*json::Parse(R"({"event_id":"e9"})"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->sale, "");
}

// An open shift has neither closed_at nor synced_at, while amounts of zero and empty notes are
// written.
TEST(ShiftJSON, OptionalTimesLeftOutWhileOpen) {
  Shift s;
  s.id = "sh1";
  s.terminal_id = "T1";
  s.cashier_id = "c1";
  s.status = "open";
  s.opening_cash = Amount(1000000);
  s.opened_at = Stamp();
  EXPECT_EQ(json::Write(ToJSON(s)),
            R"({"id":"sh1","terminal_id":"T1","cashier_id":"c1","status":"open",)"
            R"("opening_cash":1000000,"closing_cash":0,"expected_cash":0,"total_sales":0,)"
            R"("total_transactions":0,"opened_at":"2024-03-05T14:30:00.5-03:00","notes":""})");
  // Setting one time must add only its own key; synced_at stays out.
  s.closed_at = Stamp(59, 0);
  json::Value v = ToJSON(s);
  EXPECT_EQ(json::Write(v["closed_at"]), R"("2024-03-05T14:59:00-03:00")");
  EXPECT_FALSE(v.contains("synced_at"));
}

// parent_id disappears when empty, but name, color, icon and role are written as "". The two unset
// times appear as year 1.
TEST(RecordJSON, OmittedWhenEmptyKeysOfOtherRecords) {
  Category c;
  c.id = "cat1";
  EXPECT_FALSE(ToJSON(c).contains("parent_id"));
  c.parent_id = "root";
  EXPECT_EQ(json::Write(ToJSON(c)),
            R"({"id":"cat1","name":"","parent_id":"root","sort_order":0,"color":"",)"
            R"("icon":"","role":"","is_active":false,"created_at":"0001-01-01T00:00:00Z",)"
            R"("updated_at":"0001-01-01T00:00:00Z"})");
}

// Counted quantities may be fractions, and a whole number is written without a decimal part: 3 and
// not 3.0.
TEST(RecordJSON, FractionalCountedQuantity) {
  InventoryCountItem i;
  i.counted_qty = 2.5;
  EXPECT_EQ(json::Write(ToJSON(i)["counted_qty"]), "2.5");
  i.counted_qty = 3;
  EXPECT_EQ(json::Write(ToJSON(i)["counted_qty"]), "3");
  auto back = InventoryCountItemFromJSON(*json::Parse(R"({"counted_qty":1.25})"));
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->counted_qty, 1.25);
}

TEST(RecordJSON, ReaderRules) {
  // Keys match exactly first, then without regard to case; unknown keys are ignored.
  auto p = PaymentFromJSON(
      *json::Parse(R"({"ID":"x","id":"p1","Method":"debit","AMOUNT":500,"extra":[1,2]})"));
  ASSERT_TRUE(p) << p.error().Message();
  // "ID" comes first in the document but matches only without regard to case, so the exact "id"
  // wins and "x" is ignored.
  EXPECT_EQ(p->id, "p1");
  EXPECT_EQ(p->method, "debit");
  EXPECT_EQ(p->amount.Value(), 500);

  // null leaves the zero value; a null document is an empty record.
  auto n = SaleFromJSON(*json::Parse(R"({"items":null,"synced_at":null,"total":null})"));
  ASSERT_TRUE(n);
  // An explicit null must be accepted for a list, an optional time and an amount alike.
  EXPECT_TRUE(n->items.empty());
  EXPECT_FALSE(n->synced_at.has_value());
  // The document itself is null here, which is not an error, unlike the list and the text refused
  // below.
  auto empty = SaleFromJSON(json::Value(nullptr));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->id, "");

  // Each refusal names the member by its path in the document, in Spanish.
  struct Bad {
    // A document to refuse and the complete message expected for it. The path grows with the
    // nesting, so a bad price in the first add-on of the second item gives
    // items[1].addons[0].price.
    std::string_view doc;
    std::string_view error;
  } bad[] = {
      {R"([])", "se esperaba un objeto, no una lista"},
      {R"("sale")", "se esperaba un objeto, no un texto"},
      {R"({"total":"100"})", "se esperaba un número entero en «total», no un texto"},
      {R"({"total":1.5})", "se esperaba un número entero en «total», no un número"},
      {R"({"folio_number":18446744073709551615})", "número fuera de rango en «folio_number»"},
      {R"({"id":7})", "se esperaba un texto en «id», no un número"},
      {R"({"created_at":"ayer"})",
       "se esperaba una fecha y hora RFC 3339 (2026-01-31T14:05:00-03:00) en «created_at»"},
      {R"({"created_at":12})", "se esperaba un texto en «created_at», no un número"},
      {R"({"items":{}})", "se esperaba una lista en «items», no un objeto"},
      {R"({"items":[{"quantity":"dos"}]})",
       "se esperaba un número entero en «items[0].quantity», no un texto"},
      {R"({"items":[{},{"addons":[{"price":true}]}]})",
       "se esperaba un número entero en «items[1].addons[0].price», no un valor true o false"},
  };
  // Messages are compared whole, so a change of wording must be made here too. The folio case is
  // 2^64 - 1, which is a whole number but exceeds a signed 64-bit integer, hence a range error and
  // not a type error.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.doc);
    auto r = SaleFromJSON(*json::Parse(b.doc));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), b.error);
  }
}

// An empty list gives null, the same rule that applies to lists inside a record.
TEST(RecordJSON, ListToJSONWritesEmptyListsAsNull) {
  EXPECT_EQ(json::Write(ListToJSON(std::vector<Product>{})), "null");
  std::vector<Customer> one(1);
  one[0].id = "cu1";
  // The first 12 characters are the opening brackets and the id pair, enough to show a list of
  // objects without pinning the other customer keys.
  EXPECT_EQ(json::Write(ListToJSON(one)).substr(0, 12), R"([{"id":"cu1")");
}

}  // namespace
}  // namespace pos::domain
