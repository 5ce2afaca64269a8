// The dump document on its own: reading with its errors, the exact bytes written, the table
// order, the values a restore binds and the money it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/dump/dump_codec.h"
#include "service/dump/dump_format.h"
#include "service/dump/dump_restore.h"
#include "service/dump/money_cells.h"
#include "service/dump/unit_cells.h"

namespace pos::dump {
namespace {

// `n` objects, one inside the other.
std::string DeepObjects(int n) {
  // DeepObjects(2) gives {"a":{"a":1}}: the openings come from the loop, the innermost value is 1,
  // and as many closing braces follow. With 0 it is the bare number 1.
  std::string out;
  for (int i = 0; i < n; ++i) out += R"({"a":)";
  return out + "1" + std::string(n, '}');
}

TEST(DecodeDatabaseDump, RefusesWhatItCannotRestore) {
  struct Case {
    const char* name;
    std::string doc;
    std::string error;  // prefix of the message
  };
  const std::vector<Case> cases = {
      {"version 2", R"({"meta":{"version":"2"},"tables":{"a":[]}})",
       "version de respaldo no soportada: 2"},
      {"version as a number", R"({"meta":{"version":1},"tables":{"a":[]}})",
       "parseando JSON: se esperaba un texto en «meta.version», no un número"},
      {"empty tables", R"({"meta":{"version":"1"},"tables":{}})", "el archivo no contiene tablas"},
      {"no tables at all", R"({"meta":{}})", "el archivo no contiene tablas"},
      {"row not an object", R"({"tables":{"a":[{},1]}})",
       "parseando JSON: se esperaba un objeto en «tables.a[1]», no un número"},
      {"rows not a list", R"({"tables":{"a":{"x":1}}})",
       "parseando JSON: se esperaba una lista en «tables.a», no un objeto"},
      {"tables a list", R"({"tables":[]})",
       "parseando JSON: se esperaba un objeto en «tables», no una lista"},
      {"table order of numbers", R"({"table_order":["a",2],"tables":{"a":[]}})",
       "parseando JSON: se esperaba un texto en «table_order[1]», no un número"},
      {"file not text", R"({"tables":{"a":[]},"files":{"x.json":{}}})",
       "parseando JSON: se esperaba un texto en «files.x.json», no un objeto"},
      {"broken JSON", R"({"tables":{"a":[)",
       "parseando JSON: línea 1, columna 17: el documento termina antes de tiempo (se esperaba un "
       "valor)"},
      {"a missing comma on the third line", "{\"tables\":{\"a\":[\n{\"x\":1}\n{\"x\":2}]}}",
       "parseando JSON: línea 3, columna 1: se esperaba «,» o «]», no «{»"},
      {"empty input", "",
       "parseando JSON: línea 1, columna 1: el documento termina antes de tiempo (se esperaba un "
       "valor)"},
      {"not an object", R"([1,2])", "parseando JSON: se esperaba un objeto, no una lista"},
      {"bytes after the document", R"({"tables":{"a":[]}} x)",
       "parseando JSON: hay datos después del documento"},
      {"a second document", R"({"tables":{"a":[]}}
{"tables":{"b":[]}})",
       "parseando JSON: hay datos después del documento"},
      {"a stray brace", R"({"tables":{"a":[]}}})",
       "parseando JSON: hay datos después del documento"},
      {"hostile nesting", std::string(100000, '[') + std::string(100000, ']'),
       "parseando JSON: se esperaba un objeto, no una lista"},
      {"hostile nesting in a row",
       R"({"tables":{"a":[{"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]}}",
       "parseando JSON: JSON anidado a más de 64 niveles"},
      {"hostile nesting of objects in the header", R"({"meta":)" + DeepObjects(100000) + "}",
       "parseando JSON: JSON anidado a más de 64 niveles"},
      {"hostile nesting left open in a member of no meaning",
       R"({"tables":{"a":[]},"extra":)" + std::string(100000, '['),
       "parseando JSON: JSON anidado a más de 64 niveles"},
      {"tables twice", R"({"tables":{"a":[{"x":1}]},"tables":{}})",
       "parseando JSON: la clave «tables» aparece dos veces"},
      {"a source twice in two cases", R"({"meta":{"source":"a","SOURCE":"b"},"tables":{"a":[]}})",
       "parseando JSON: la clave «meta.source» aparece dos veces"},
      {"a file twice", R"({"tables":{"a":[]},"files":{"x.json":"1","x.json":"2"}})",
       "parseando JSON: la clave «x.json» aparece dos veces"},
  };
  for (const auto& c : cases) {
    // The cases share the same assertion lines, so the trace is what tells which one failed. An
    // ASSERT that fails ends the whole test, and the cases after it do not run.
    SCOPED_TRACE(c.name);
    auto d = DecodeDatabaseDump(c.doc);
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().Message().starts_with(c.error)) << d.error().Message();
    // A restore or an import from a file reads the same document as a stream.
    auto scanned = DumpStream::OfText(c.doc).Scan();
    // Both readers are held to the same prefix, so wording, path and position of an error may not
    // differ between a document decoded whole and one scanned as a stream. A new check has to go
    // into both ways of reading.
    ASSERT_FALSE(scanned.has_value());
    EXPECT_TRUE(scanned.error().Message().starts_with(c.error)) << scanned.error().Message();
  }
}

TEST(DecodeDatabaseDump, KeepsNumbersExactAndMatchesNamesWithoutCase) {
  // Known names are matched whatever their case (META, Version, Table_Order), the members
  // "unknown" and "extra" are passed over, and blanks after the last brace are no extra data. The
  // values are chosen so that a detour through a double would show.
  auto d = DecodeDatabaseDump(
      R"({"META":{"Version":"1","Source":"till","unknown":5},"Table_Order":["products"],)"
      R"("tables":{"products":[{"price":9007199254740993,"w":12.50,"big":123456789012345678901234567890,)"
      R"("ok":true,"none":null,"name":"a<b","list":[1,{"x":2}]}]},"extra":1})"
      "\n\t\r\n ");
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->meta.version, "1");
  EXPECT_EQ(d->meta.source, "till");
  EXPECT_EQ(d->table_order, std::vector<std::string>{"products"});
  const DumpRow& row = d->tables.at("products").at(0);
  // Numbers keep the digits of the file: as a double, 9007199254740993 would turn into
  // 9007199254740992, 12.50 would lose its zero, and the thirty digits of "big" fit no 64-bit
  // integer.
  EXPECT_EQ(row.at("price"), DumpValue::Number("9007199254740993"));
  EXPECT_EQ(row.at("w"), DumpValue::Number("12.50"));
  EXPECT_EQ(row.at("big"), DumpValue::Number("123456789012345678901234567890"));
  EXPECT_EQ(row.at("ok"), DumpValue::Bool(true));
  EXPECT_EQ(row.at("none"), DumpValue::Null());
  EXPECT_EQ(row.at("name"), DumpValue::Text("a<b"));
  // A list or object inside a cell is kept as its JSON text. Decoding accepts it; the refusal
  // comes later, when PrepareInsertValue is asked to bind it.
  EXPECT_EQ(row.at("list"), DumpValue::Composite(R"([1,{"x":2}])"));
}

TEST(DecodeDatabaseDump, AcceptsADocumentWithoutMetaAndNullTables) {
  auto d = DecodeDatabaseDump(R"({"tables":{"promotions":null,"products":[]}})");
  ASSERT_TRUE(d) << d.error().Message();
  // An absent version is left empty and accepted, unlike a version that is present and not
  // supported.
  EXPECT_EQ(d->meta.version, "");
  EXPECT_EQ(d->tables.size(), 2u);
  // A null in place of the rows reads as a table with no rows. The table still counts as present,
  // which matters because a restore empties the tables a dump holds.
  EXPECT_TRUE(d->tables.at("promotions").empty());
}

TEST(WriteDatabaseDumpJSON, WritesTheFileLayout) {
  DatabaseDump dump;
  // The fields are given by position. The fifth is empty, and the expected text has no line for
  // it, so an empty header field is left out instead of written as "".
  dump.meta = {"1", "2026-03-01T15:04:05Z", "queltpos-catalog", "0123456789abcdef", "", "t-1"};
  dump.table_order = {"products", "promotions"};
  dump.tables["promotions"] = {};
  dump.tables["products"] = {DumpRow{{"name", DumpValue::Text("a<b>&\xe2\x80\xa8\xff")},
                                     {"id", DumpValue::Integer(9007199254740993)},
                                     {"q", DumpValue::Real(1e-7)},
                                     {"r", DumpValue::Real(1e21)},
                                     {"s", DumpValue::Real(0.1)},
                                     {"n", DumpValue::Null()}}};
  // The comparison covers every byte, down to the two-space indent, the exponent forms 1e-7 and
  // 1e+21, the [] of an empty table and the final newline. With no side files there is no "files"
  // member.
  EXPECT_EQ(WriteDatabaseDumpJSON(dump),
            "{\n"
            "  \"meta\": {\n"
            "    \"version\": \"1\",\n"
            "    \"exported_at\": \"2026-03-01T15:04:05Z\",\n"
            "    \"source\": \"queltpos-catalog\",\n"
            "    \"catalog_version\": \"0123456789abcdef\",\n"
            "    \"terminal\": \"t-1\"\n"
            "  },\n"
            "  \"table_order\": [\n"
            "    \"products\",\n"
            "    \"promotions\"\n"
            "  ],\n"
            "  \"tables\": {\n"
            "    \"products\": [\n"
            "      {\n"
            "        \"id\": 9007199254740993,\n"
            "        \"n\": null,\n"
            "        \"name\": \"a\\u003cb\\u003e\\u0026\\u2028\\ufffd\",\n"
            "        \"q\": 1e-7,\n"
            "        \"r\": 1e+21,\n"
            "        \"s\": 0.1\n"
            "      }\n"
            "    ],\n"
            "    \"promotions\": []\n"
            "  }\n"
            "}\n");
}

TEST(CatalogVersionHash, CoversCellsAndSideFilesOnly) {
  std::map<std::string, std::vector<DumpRow>> tables;
  tables["products"] = {DumpRow{{"price", DumpValue::Integer(150000)}}};
  const std::string base = CatalogVersionHash(tables, {});
  // Sixteen hex digits carry 64 bits, a quarter of a full SHA-256.
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  // sha256 of {"t":{"products":[{"price":150000}]},"f":null}
  EXPECT_EQ(base, "17a7f49f6fad8f46");
  EXPECT_NE(CatalogVersionHash(tables, {{"asistente.json", "{}"}}), base);
  // The side file is left out again here, so the one difference from base is the price going from
  // 150000 to 150001.
  tables["products"][0]["price"] = DumpValue::Integer(150001);
  EXPECT_NE(CatalogVersionHash(tables, {}), base);
}

TEST(OrderTablesForRestore, KnownTablesFirstThenByName) {
  // The input is shuffled. Companies, products and sales come out in the built-in order, and the
  // two unknown names follow sorted, alpha before zeta.
  EXPECT_EQ(OrderTablesForRestore({"zeta", "sales", "alpha", "companies", "products"}),
            (std::vector<std::string>{"companies", "products", "sales", "alpha", "zeta"}));
}

TEST(ImportableDumpTables, FollowsTheOrderOnceAndOnlyExistingTables) {
  const std::set<std::string, std::less<>> existing = {"products", "categories", "sales"};
  DatabaseDump dump;
  dump.tables["products"] = {};
  dump.tables["categories"] = {};
  dump.tables["ghost"] = {};
  dump.tables["sales"] = {};
  // The order names products twice, a table the database lacks (ghost) and one the dump lacks
  // (stock). Each is a separate reason to skip an entry.
  dump.table_order = {"products", "ghost", "products", "categories", "stock"};
  // The dump's own order is kept, so products stays ahead of categories even though products refer
  // to them. The null pointer means that no list narrows the choice further.
  EXPECT_EQ(ImportableDumpTables(dump, existing, nullptr),
            (std::vector<std::string>{"products", "categories"}));  // sales: not in the order
  dump.table_order.clear();
  // Without an order in the dump, the tables it holds are taken in restore order; ghost is still
  // dropped because the database has no such table.
  EXPECT_EQ(ImportableDumpTables(dump, existing, nullptr),
            (std::vector<std::string>{"categories", "products", "sales"}));
  // The third argument narrows the result to catalogue tables, which removes sales.
  EXPECT_EQ(ImportableDumpTables(dump, existing, &CatalogTables()),
            (std::vector<std::string>{"categories", "products"}));
}

TEST(PrepareInsertValue, BindsEachKindOfCell) {
  const db::TableColumn plain{"x", "INTEGER"};
  using T = db::StoredValue::Type;
  struct Case {
    DumpValue in;
    T type;
    int64_t integer;
    double real;
    std::string text;
  };
  // A number without point or exponent becomes an integer if it fits 64 bits. 99999999999999999999
  // is above 9223372036854775807, so it becomes the real 1e20, and 1e3 is real because of how it
  // is written. 1e400 overflows a double too and is kept as text. The column is INTEGER
  // throughout, yet "hola" is still bound as text: the declared type does not convert it.
  const std::vector<Case> cases = {
      {DumpValue::Null(), T::kNull, 0, 0, ""},
      {DumpValue::Bool(true), T::kInteger, 1, 0, ""},
      {DumpValue::Bool(false), T::kInteger, 0, 0, ""},
      {DumpValue::Number("1200"), T::kInteger, 1200, 0, ""},
      {DumpValue::Number("9007199254740993"), T::kInteger, 9007199254740993, 0, ""},
      {DumpValue::Number("-42"), T::kInteger, -42, 0, ""},
      {DumpValue::Number("12.5"), T::kReal, 0, 12.5, ""},
      {DumpValue::Number("1e3"), T::kReal, 0, 1000, ""},
      {DumpValue::Number("99999999999999999999"), T::kReal, 0, 1e20, ""},
      {DumpValue::Number("1e400"), T::kText, 0, 0, "1e400"},
      {DumpValue::Text("hola"), T::kText, 0, 0, "hola"},
  };
  for (const auto& c : cases) {
    auto v = PrepareInsertValue(c.in, plain);
    ASSERT_TRUE(v) << c.in.text;
    // All four fields are compared, so the ones that do not belong to the type must stay zero or
    // empty. The reals can be compared exactly because both sides are the nearest double to the
    // same number.
    EXPECT_EQ(v->type, c.type) << c.in.text;
    EXPECT_EQ(v->integer, c.integer) << c.in.text;
    EXPECT_EQ(v->real, c.real) << c.in.text;
    EXPECT_EQ(v->bytes, c.text) << c.in.text;
  }
  auto list = PrepareInsertValue(DumpValue::Composite("[1]"), plain);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "una lista u objeto no se puede guardar en una columna");
}

TEST(PrepareInsertValue, DateTimesGoBackToLocalStorageText) {
  // These are plain tests without a fixture, so they set the zone themselves. It stays set for the
  // rest of the process.
  setenv("TZ", "America/Santiago", 1);
  tzset();
  const db::TableColumn when{"created_at", "DATETIME"};
  // 22:30 of 1 March in Santiago (UTC-3) is already 2 March in UTC.
  auto v = PrepareInsertValue(DumpValue::Text("2026-03-02T01:30:00.25Z"), when);
  ASSERT_TRUE(v);
  // Three hours are taken from 01:30, which leads back to the evening before. The fraction .25
  // survives, and the text ends with the offset and then the zone's abbreviation, here -03.
  EXPECT_EQ(v->bytes, "2026-03-01 22:30:00.25 -0300 -03");
  // Other text, and text of other columns, stays as written.
  EXPECT_EQ(PrepareInsertValue(DumpValue::Text("mañana"), when)->bytes, "mañana");
  // The same kind of text in a TEXT column is not touched: the declared type of the column
  // decides, not the look of the value.
  EXPECT_EQ(PrepareInsertValue(DumpValue::Text("2026-03-02T01:30:00Z"), {"note", "TEXT"})->bytes,
            "2026-03-02T01:30:00Z");
  // A calendar day is no instant: moved to local time it would become the day before.
  EXPECT_EQ(PrepareInsertValue(DumpValue::Text("2026-03-01T00:00:00Z"), {"day", "DATE"})->bytes,
            "2026-03-01T00:00:00Z");
}

// A date-time before year 1 is refused quoting the file's own text, not the local form it
// would have had ("-0001-12-31 19:17:15 -0442 LMT"); the zero time of year 1 still goes in.
TEST(PrepareInsertValue, DateTimesBeforeYearOneAreRefusedAsTheFileWroteThem) {
  setenv("TZ", "America/Santiago", 1);
  tzset();
  const db::TableColumn when{"created_at", "DATETIME"};
  struct Case {
    std::string in;
    std::string error;  // empty: taken
  };
  // The first instant of year 1 is the delicate one: in Santiago it is still the last evening of
  // year 0, so a check on the local year would refuse it. The last second of 9999 stays within
  // 9999, because Santiago is behind UTC.
  const std::vector<Case> cases = {
      {"0000-01-01T00:00:00Z",
       "la fecha y hora «0000-01-01T00:00:00Z» está fuera de rango (del año 1 al 9999)"},
      {"0000-06-15T12:00:00Z",
       "la fecha y hora «0000-06-15T12:00:00Z» está fuera de rango (del año 1 al 9999)"},
      {"0000-12-31T23:59:59+01:00",
       "la fecha y hora «0000-12-31T23:59:59+01:00» está fuera de rango (del año 1 al 9999)"},
      {"0001-01-01T00:00:00Z", ""},
      {"9999-12-31T23:59:59Z", ""},
  };
  for (const Case& c : cases) {
    auto v = PrepareInsertValue(DumpValue::Text(c.in), when);
    if (c.error.empty()) {
      ASSERT_TRUE(v) << c.in << ": " << v.error().Message();
      // What would be stored must also be readable again, so the local text goes back through
      // ParseDBTime.
      EXPECT_TRUE(ParseDBTime(v->bytes)) << c.in << " -> " << v->bytes;
    } else {
      ASSERT_FALSE(v) << c.in << " -> " << v->bytes;
      EXPECT_EQ(v.error().Message(), c.error);
    }
  }
}

TEST(CheckMoneyCell, TakesOnlyAmountsTheTillCouldHaveWritten) {
  const std::string kWhole = "el monto no es un número entero";
  const std::string kNegative = "el monto no puede ser negativo";
  const std::string kCeiling = "el monto está fuera de rango (máximo $1.000.000.000)";
  const std::string kRange = "el monto está fuera de rango";
  struct Case {
    const char* table;
    const char* column;
    DumpValue value;
    std::string error;  // empty: taken
  };
  // Whether an amount is whole depends on its value, not its spelling: 100.0, 1e5 and the text
  // 150000 pass, while 12.5 and a boolean do not. A null passes as no amount. The sign is judged
  // before the size, so -1e15 in opening_cash is called negative, not out of range.
  // 9223372036854775800 still fits 64 bits, and 2^70 and 1e400 do not; in a column with the
  // ceiling all three get the same message.
  const Case cases[] = {
      {"products", "price", DumpValue::Number("150000"), ""},
      {"products", "price", DumpValue::Number("0"), ""},
      {"products", "price", DumpValue::Number("100000000000"), ""},  // the ceiling itself
      {"products", "price", DumpValue::Number("100000000001"), kCeiling},
      {"products", "price", DumpValue::Number("1180591620717411303424"), kCeiling},  // 2^70
      {"products", "price", DumpValue::Number("1e400"), kCeiling},
      {"products", "price", DumpValue::Number("-500"), kNegative},
      {"products", "cost", DumpValue::Number("-1"), kNegative},
      {"products", "price", DumpValue::Number("12.5"), kWhole},
      {"products", "price", DumpValue::Number("100.0"), ""},
      {"products", "price", DumpValue::Number("1e5"), ""},
      {"products", "price", DumpValue::Text("abc"), kWhole},
      {"products", "price", DumpValue::Text("150000"), ""},
      {"products", "price", DumpValue::Bool(true), kWhole},
      {"products", "price", DumpValue::Null(), ""},
      {"products", "price", DumpValue::Integer(-1), kNegative},
      {"products", "price", DumpValue::Real(2.5), kWhole},
      {"sale_items", "unit_price", DumpValue::Number("-1"), kNegative},
      {"addons", "price", DumpValue::Number("-1"), kNegative},
      {"icecream_surcharges", "price_cents", DumpValue::Number("-1"), kNegative},
      // Not prices: a modifier or a discount may take off, within the ceiling.
      {"modifier_options", "price_adjustment", DumpValue::Number("-50000"), ""},
      {"modifier_options", "price_adjustment", DumpValue::Number("-100000000001"), kCeiling},
      {"payments", "amount", DumpValue::Number("9223372036854775800"), kCeiling},
      {"sales", "total", DumpValue::Text("abc"), kWhole},
      // One drawer's cash, counted: never negative, within the ceiling.
      {"shifts", "opening_cash", DumpValue::Number("-1e15"), kNegative},
      {"shifts", "opening_cash", DumpValue::Number("-1"), kNegative},
      {"shifts", "opening_cash", DumpValue::Number("100000000000"), ""},
      {"shifts", "opening_cash", DumpValue::Number("100000000001"), kCeiling},
      {"shifts", "closing_cash", DumpValue::Number("1e15"), kCeiling},
      {"shifts", "closing_cash", DumpValue::Number("0"), ""},
      // A shift adds up many sales.
      {"shifts", "total_sales", DumpValue::Number("500000000000"), ""},
      {"shifts", "total_sales", DumpValue::Number("12.5"), kWhole},
      {"shifts", "total_sales", DumpValue::Number("1180591620717411303424"), kRange},
      // Columns that hold no money, and money columns of other tables, are not looked at.
      {"products", "name", DumpValue::Number("-5"), ""},
      {"categories", "price", DumpValue::Text("abc"), ""},
  };
  for (const Case& c : cases) {
    // The table and column together select the rule: price is checked in products and ignored in
    // categories.
    auto st = CheckMoneyCell(c.table, c.column, c.value);
    const std::string where = std::string(c.table) + "." + c.column + " = " + c.value.text;
    if (c.error.empty()) {
      EXPECT_TRUE(st) << where << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << where;
      EXPECT_EQ(st.error().Message(), c.error) << where;
    }
  }
}

TEST(CheckUnitCell, TakesStockAndCountsOneShopCouldHold) {
  const std::string kWhole = "la cantidad no es un número entero";
  const std::string kNumber = "la cantidad no es un número";
  const std::string kNegative = "la cantidad no puede ser negativa";
  const std::string kCeiling = "la cantidad está fuera de rango (máximo 1.000.000.000)";
  // A movement has a lower bound as well as an upper one, so its message gives both ends.
  const std::string kMovement =
      "la cantidad está fuera de rango (de -1.000.000.000 a 1.000.000.000)";
  struct Case {
    const char* table;
    const char* column;
    DumpValue value;
    std::string error;  // empty: taken
  };
  // Three rules are told apart here. Stock levels must be whole and from 0 to 1000000000; a
  // movement must be whole but may be negative, down to -1000000000; a counted quantity may have a
  // fraction. NaN and Infinity are tried as texts because common number parsers accept those
  // words. As with money, a negative value is called negative however large it is: -1e18 does not
  // get the ceiling message.
  const Case cases[] = {
      {"stock", "stock_fisico", DumpValue::Number("0"), ""},
      {"stock", "stock_fisico", DumpValue::Number("1000000000"), ""},  // the ceiling itself
      {"stock", "stock_fisico", DumpValue::Number("1000000001"), kCeiling},
      {"stock", "stock_fisico", DumpValue::Number("1000000"), ""},  // grams of a big shop
      {"stock", "stock_fisico", DumpValue::Number("-1e18"), kNegative},
      {"stock", "stock_logico", DumpValue::Number("-1"), kNegative},
      {"stock", "stock_logico", DumpValue::Number("1e400"), kCeiling},
      {"stock", "stock_fisico", DumpValue::Number("2.5"), kWhole},
      {"stock", "stock_fisico", DumpValue::Text("mucho"), kWhole},
      {"stock", "stock_fisico", DumpValue::Null(), ""},
      {"stock_history", "stock_posterior", DumpValue::Integer(-5), kNegative},
      {"stock_history", "stock_anterior", DumpValue::Integer(1000000001), kCeiling},
      // A movement goes out as well as in.
      {"stock_history", "quantity", DumpValue::Number("-1000000000"), ""},
      {"stock_history", "quantity", DumpValue::Number("-1000000001"), kMovement},
      {"stock_history", "quantity", DumpValue::Number("1e18"), kMovement},
      {"stock_history", "quantity", DumpValue::Bool(true), kWhole},
      // A count may weigh: fractions are counts too.
      {"inventory_count_items", "counted_qty", DumpValue::Number("3.25"), ""},
      {"inventory_count_items", "counted_qty", DumpValue::Real(0.5), ""},
      {"inventory_count_items", "counted_qty", DumpValue::Number("1e15"), kCeiling},
      {"inventory_count_items", "counted_qty", DumpValue::Number("-0.5"), kNegative},
      {"inventory_count_items", "counted_qty", DumpValue::Text("NaN"), kNumber},
      {"inventory_count_items", "counted_qty", DumpValue::Text("Infinity"), kNumber},
      {"inventory_count_items", "counted_qty", DumpValue::Text(""), kNumber},
      // Columns that hold no units are not looked at.
      {"stock", "product_id", DumpValue::Number("-5"), ""},
      {"sale_items", "stock_fisico", DumpValue::Number("-5"), ""},
  };
  for (const Case& c : cases) {
    // The same column name in another table is not checked, as the sale_items row with
    // stock_fisico shows.
    auto st = CheckUnitCell(c.table, c.column, c.value);
    const std::string where = std::string(c.table) + "." + c.column + " = " + c.value.text;
    if (c.error.empty()) {
      EXPECT_TRUE(st) << where << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << where;
      EXPECT_EQ(st.error().Message(), c.error) << where;
    }
  }
}

}  // namespace
}  // namespace pos::dump
