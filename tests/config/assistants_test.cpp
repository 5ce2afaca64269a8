/*
 * Checks how the theme and the till's assistants are read from JSON files and how an assistant is
 * looked up. The theme tests turn logo names into addresses and fall back to defaults on bad
 * input. The assistant tests go from text folding, through category matching, to look-ups over a
 * whole set, then to saving and loading. Tests that touch files write them through the folder
 * fixture and read back both the parsed result and what is left on disk.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "config/assistants.h"
#include "config/fixture.h"
#include "config/tema.h"

namespace pos::config {
namespace {

using Files = testing::ConfigFolder;

TEST_F(Files, ThemeAddresses) {
  Write("tema/tema.json", R"({"logo":"marca.png"})");
  TemaConfig t = LoadTema(Path("tema/tema.json"));
  EXPECT_EQ(t.logo_url, "/tema/marca.png");
  EXPECT_EQ(t.logo_alt, "POS");
  EXPECT_EQ(t.logo_small_url, "");
  EXPECT_EQ(t.logo_detalle_url, "");
  EXPECT_EQ(t.logo_quelt_url, "");

  // Keys match whatever their case, so LOGO fills the same field as logo.
  Write("tema/tema.json",
        R"({"LOGO":"https://cdn.example/l.png","logo_small":"/static/l.png",)"
        R"("logo_detalle":"img/d.png","logo_quelt":"http://m/q.png","logo_alt":"Heladería"})");
  t = LoadTema(Path("tema/tema.json"));
  EXPECT_EQ(t.logo_url, "https://cdn.example/l.png");
  // Only http and https addresses pass through unchanged. Anything else gets "/tema/" put in front
  // as it stands, so a leading slash in the value ends up doubled.
  EXPECT_EQ(t.logo_small_url, "/tema//static/l.png");
  EXPECT_EQ(t.logo_detalle_url, "/tema/img/d.png");
  EXPECT_EQ(t.logo_quelt_url, "http://m/q.png");
  EXPECT_EQ(t.logo_alt, "Heladería");

  // Cut-off JSON, a member of the wrong type and a root that is not an object all give the
  // defaults. The previous load left "Heladería" as the alternative text, so reading "POS" here
  // also proves that nothing carries over.
  for (const char* bad : {"{", R"({"logo":5})", "[]"}) {
    Write("tema/tema.json", bad);
    t = LoadTema(Path("tema/tema.json"));
    EXPECT_EQ(t.logo, "") << bad;
    EXPECT_EQ(t.logo_url, "") << bad;
    EXPECT_EQ(t.logo_alt, "POS") << bad;
  }
  EXPECT_EQ(LoadTema(Path("none.json")).logo_alt, "POS");
}

TEST(Assistants, FoldingAndCategoryMatching) {
  EXPECT_EQ(NormalizeAssistantText("  Ñandú "), "nandu");
  // Folding covers ñ and the acute vowels seen here, but è is only lowercased and keeps its
  // accent, so "creme" would not equal this text.
  EXPECT_EQ(NormalizeAssistantText("CRÈME"), "crème");
  EXPECT_EQ(NormalizeAssistantText("HELÁDOS"), "helados");

  AssistantSource s;
  // The blank fragment is the risky one: trimmed it becomes empty, and an empty text is found
  // inside every name, so unless skipped it would make "Bebidas" match.
  s.category_match = {"Helados", "   "};
  s.category_ids = {" c1", "c2"};
  struct Case {
    const char *id, *name;
    bool want;
  } cases[] = {
      {"x", "HELADOS ARTESANALES", true},
      {"x", "Heládos", true},
      {"x", "Bebidas", false},   // the blank fragment matches nothing
      {"c1", "Bebidas", false},  // " c1" is compared as written
      {"c2", "Bebidas", true},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Matches(c.id, c.name), c.want) << c.id << "/" << c.name;
}

AssistantDefinition Def(const char* id, bool enabled, std::vector<std::string> match,
                        std::vector<std::string> products = {}) {
  AssistantDefinition d;
  d.id = id;
  d.enabled = enabled;
  d.trigger.category_match = std::move(match);
  d.trigger.product_ids = std::move(products);
  return d;
}

TEST(Assistants, LookUpsTakeTheFirstEnabled) {
  AssistantsConfig set;
  // "off" comes first and holds both the category and the product, so a look-up that ignored the
  // enabled flag would return it. The stored " p1 " is trimmed before comparing, which is why "p1"
  // finds "b".
  set.assistants = {Def("off", false, {"helado"}, {"p1"}), Def("a", true, {"helado"}),
                    Def("b", true, {"helado"}, {" p1 "})};
  EXPECT_EQ(set.FindByCategory("c", "Helados")->id, "a");
  EXPECT_EQ(set.FindByCategory("c", "Bebidas"), nullptr);
  EXPECT_EQ(set.FindByProduct("p1")->id, "b");
  EXPECT_EQ(set.FindByProduct("  "), nullptr);
  EXPECT_EQ(set.FindByProduct(" p1"), nullptr);  // the given id is not trimmed
  // The look-up by id ignores the enabled flag, unlike the other two, and is case-sensitive.
  EXPECT_EQ(set.FindByID("off")->id, "off");
  EXPECT_EQ(set.FindByID("OFF"), nullptr);
}

TEST_F(Files, AssistantsFileRoundTrip) {
  AssistantsConfig set;
  AssistantDefinition d = Def("helado", true, {"Helados"});
  d.name = "Helado & más";
  d.base_bar_units = 2;
  d.trigger.category_ids = {"cat-1"};
  AssistantStep base;
  base.key = "sabores";
  base.title = "Sabores";
  base.max_select = 3;
  base.stock_role = "base";
  base.source.category_ids = {"cat-2"};
  // Copied after the base step is filled in, so the second step repeats its title, limit, stock
  // role and category in the expected text.
  AssistantStep extra = base;
  extra.key = "toppings";
  extra.min_select = 1;
  extra.allow_repeat = true;
  extra.adds_price = true;
  extra.source.product_ids = {"p9"};
  d.steps = {base, extra};
  set.assistants = {d};
  ASSERT_TRUE(SaveAssistants(Path("asistente.json"), set));
  // The layout is compared byte for byte. An ampersand is written as an escape while á stays as
  // is; an empty category_match is written as null, but an empty product_ids, a zero min_select
  // and a false allow_repeat are left out.
  EXPECT_EQ(ReadFile("asistente.json"), R"({
  "assistants": [
    {
      "id": "helado",
      "name": "Helado \u0026 más",
      "enabled": true,
      "trigger": {
        "category_ids": [
          "cat-1"
        ],
        "category_match": [
          "Helados"
        ]
      },
      "base_bar_units": 2,
      "steps": [
        {
          "key": "sabores",
          "title": "Sabores",
          "help": "",
          "source": {
            "category_ids": [
              "cat-2"
            ],
            "category_match": null
          },
          "required": false,
          "max_select": 3,
          "adds_price": false,
          "stock_role": "base"
        },
        {
          "key": "toppings",
          "title": "Sabores",
          "help": "",
          "source": {
            "category_ids": [
              "cat-2"
            ],
            "category_match": null,
            "product_ids": [
              "p9"
            ]
          },
          "required": false,
          "max_select": 3,
          "min_select": 1,
          "allow_repeat": true,
          "adds_price": true,
          "stock_role": "base"
        }
      ]
    }
  ]
})");
  EXPECT_EQ(Mode("asistente.json"), 0644u);

  AssistantsConfig back = LoadAssistants(Path("asistente.json"));
  ASSERT_EQ(back.assistants.size(), 1u);
  EXPECT_EQ(back.assistants[0].name, "Helado & más");
  ASSERT_EQ(back.assistants[0].steps.size(), 2u);
  EXPECT_EQ(back.assistants[0].steps[1].min_select, 1);
  EXPECT_TRUE(back.assistants[0].steps[1].allow_repeat);
  EXPECT_EQ(back.assistants[0].steps[1].source.product_ids, std::vector<std::string>{"p9"});
  // The name is empty, so only the reloaded category id can make this match.
  EXPECT_EQ(back.FindByCategory("cat-1", "")->id, "helado");
}

// Neither a missing file nor a null list counts as damage: both give an empty set, the missing
// file logs nothing and the null list is not set aside.
TEST_F(Files, MissingAssistantsFileIsAnEmptySet) {
  log::Capture logs;
  EXPECT_TRUE(LoadAssistants(Path("asistente.json")).assistants.empty());
  EXPECT_EQ(logs.Text(), "");
  Write("asistente.json", R"({"assistants":null})");
  EXPECT_TRUE(LoadAssistants(Path("asistente.json")).assistants.empty());
  EXPECT_TRUE(Listing("asistente.json.bad-").empty());
}

// Each text holds a well-formed assistant or step before the fault, so a loader that kept what it
// had read so far would fail. In the first, 67 characters are present and the error is reported at
// column 68, just past the end.
TEST_F(Files, InvalidAssistantsFileIsKeptAsideAndLogged) {
  // The log says why in Spanish: where the file breaks, or which member holds what.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"assistants":[{"id":"a","enabled":true},{"id":"b","steps":[{"key":)",
       "línea 1, columna 68: el documento termina antes de tiempo (se esperaba un valor)"},
      {R"({"assistants":[{"id":"a","enabled":true},{"id":"b","base_bar_units":"2"}]})",
       "se esperaba un número entero en «assistants[1].base_bar_units», no un texto"},
      {R"({"assistants":[{"id":"a","steps":[{"key":"k"},{"source":{"product_ids":[7]}}]}]})",
       "se esperaba un texto en «assistants[0].steps[1].source.product_ids[0]», no un número"},
      {R"({"assistants":[{"id":"a","enabled":true}],"x":)" + std::string(100000, '['),
       "JSON anidado a más de 64 niveles"},
  };
  for (const auto& [text, why] : bad) {
    // Shortened because the last text runs past 100,000 characters.
    SCOPED_TRACE(text.substr(0, 60));
    // Clears the saved file and the copy set aside by the previous case, so that exactly one copy
    // is expected below.
    for (const auto& n : Listing("asistente.json")) std::filesystem::remove(Path(n));
    Write("asistente.json", text);
    // A fresh capture for each case keeps an earlier message from satisfying these checks.
    log::Capture logs;
    AssistantsConfig set = LoadAssistants(Path("asistente.json"));
    EXPECT_TRUE(set.assistants.empty());  // nothing of a partly read file survives
    EXPECT_FALSE(Exists("asistente.json"));
    auto aside = Listing("asistente.json.bad-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), text);
    EXPECT_TRUE(logs.Contains("asistente.json no se pudo leer")) << logs.Text();
    EXPECT_TRUE(logs.Contains(why)) << logs.Text();
    EXPECT_TRUE(logs.Contains(aside[0])) << logs.Text();
    // A later save cannot overwrite what was set aside.
    ASSERT_TRUE(SaveAssistants(Path("asistente.json"), set));
    EXPECT_EQ(ReadFile(aside[0]), text);
  }
}

}  // namespace
}  // namespace pos::config
