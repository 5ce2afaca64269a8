/*
 * Checks the functions that turn a posted form into an assistant definition, calling them directly
 * without routes or a database. The fields of a step carry its index, as in step_0_title, and
 * step_count says how many steps the form claims. Parsing yields either a cleaned list of steps or
 * an error with the text meant for the page, so each result is tested before it is read.
 */
#include "handler/console/assistants/assistant_form.h"

#include <gtest/gtest.h>

namespace pos::handler::admin {
namespace {

// Letters become lower case, and é, Ñ and Ú lose their accents, but ü is not folded and turns into
// a hyphen. Other runs of characters give one hyphen, none at the ends, so "¡¿--?!" leaves an
// empty slug.
TEST(AssistantSlug, Table) {
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {{"Vaso Normal", "vaso-normal"},
               {"  Café con Leche ", "cafe-con-leche"},
               {"Pingüino", "ping-ino"},
               {"¡¿--?!", ""},
               {"ÑANDÚ 2x1", "nandu-2x1"}};
  for (const Case& c : cases) EXPECT_EQ(AssistantSlug(c.name), c.slug) << c.name;
}

TEST(UniqueAssistantSlug, CountsUpFromTwo) {
  config::AssistantsConfig set;
  // A name that leaves no slug still needs an id, so a fixed word takes its place.
  EXPECT_EQ(UniqueAssistantSlug(set, "..."), "asistente");
  config::AssistantDefinition d;
  d.id = "vaso-normal";
  set.assistants.push_back(d);
  EXPECT_EQ(UniqueAssistantSlug(set, "Vaso Normal"), "vaso-normal-2");
  d.id = "vaso-normal-2";
  set.assistants.push_back(d);
  EXPECT_EQ(UniqueAssistantSlug(set, "Vaso Normal"), "vaso-normal-3");
}

server::Request Form(std::string_view body) {
  return server::NewFormRequest("POST", "/admin/assistants/edit/x", body);
}

TEST(ParseAssistantSteps, LimitsRepeatAndSources) {
  auto parsed = ParseAssistantSteps(
      Form("step_count=4"
           "&step_0_title=Sabores&step_0_mode=multi&step_0_max_select=1&step_0_allow_repeat=on"
           "&step_1_title=Toppings&step_1_mode=multi&step_1_max_select=3&step_1_min_select=5"
           "&step_2_help=solo+ayuda"
           "&step_3_title=Base&step_3_mode=single&step_3_allow_repeat=on"
           "&step_3_product_ids=p1,%20p2&step_3_product_ids=p3,,&step_3_source_category_id=c1"));
  // The result must hold a value before it is dereferenced below.
  ASSERT_TRUE(parsed) << parsed.error().Message();
  const auto& steps = *parsed;
  ASSERT_EQ(steps.size(), 3u);        // the help-only step is dropped
  EXPECT_EQ(steps[0].max_select, 0);  // a multiple step of max 1 has no limit
  EXPECT_TRUE(steps[0].allow_repeat);
  EXPECT_EQ(steps[1].max_select, 3);
  // The form asks for at least 5 and at most 3; the minimum is lowered to the maximum so that the
  // step can be completed.
  EXPECT_EQ(steps[1].min_select, 3);
  EXPECT_EQ(steps[1].stock_role, "none");
  // This is the step posted as number 3, which moved up when the help-only step was dropped. A
  // single choice has a maximum of 1 without one being posted.
  EXPECT_EQ(steps[2].max_select, 1);
  EXPECT_FALSE(steps[2].allow_repeat);  // a single choice never repeats
  EXPECT_EQ(steps[2].source.product_ids, (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_TRUE(steps[2].source.category_ids.empty());  // products win over the category
}

TEST(ParseAssistantSteps, ClaimedCountIsBounded) {
  // A count that is negative, fractional, empty or not a number is taken as no steps, even though
  // the key of step 0 was posted.
  for (const char* count : {"-1", "x", "2.5", ""}) {
    EXPECT_TRUE(
        ParseAssistantSteps(Form(std::string("step_count=") + count + "&step_0_key=a"))->empty())
        << count;
  }
  // A huge claim reads only what was posted (and never more than 50).
  auto steps = *ParseAssistantSteps(Form("step_count=99999999&step_1_key=b"));
  // Step 0 is within the claimed count but has no fields, so only step 1 remains.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].key, "b");
  // Sixty steps are posted and 200 claimed, so the result of 50 comes from the cap and not from
  // running out of fields.
  std::string many = "step_count=200";
  for (int i = 0; i < 60; i++) many += "&step_" + std::to_string(i) + "_key=k" + std::to_string(i);
  EXPECT_EQ(ParseAssistantSteps(Form(many))->size(), 50u);
}

// A limit typed at a step that does not read refuses the form naming the step, never a silent
// "no limit".
TEST(ParseAssistantSteps, LimitsThatDoNotReadAreRefused) {
  auto refused = ParseAssistantSteps(
      Form("step_count=2&step_0_title=A&step_1_title=B&step_1_mode=multi&step_1_max_select=3x"));
  ASSERT_FALSE(refused);
  // Steps are counted from 1 for the reader, so index 1 is "Paso 2".
  EXPECT_EQ(refused.error().Message(), "Paso 2: Número inválido: \"3x\" en «Máximo»");
  config::AssistantDefinition d;
  d.name = "Antes";
  auto st = ApplyAssistantForm(Form("name=Vaso&base_bar_units=1%2C5&step_count=0"), d);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Número inválido: \"1,5\" en «Barras base»");
  // The new name was readable, but the definition is left untouched when another field is refused.
  EXPECT_EQ(d.name, "Antes");
}

TEST(AssistantTriggerSummary, NamesKeywordsAndProductCount) {
  config::AssistantDefinition d;
  d.trigger.category_ids = {"c-off"};
  d.trigger.category_match = {"vaso"};
  d.trigger.product_ids = {"a", "b", "c"};
  // With no categories passed in, the raw category id is shown; the second check passes the
  // category and gets its name, with the product count in the singular.
  EXPECT_EQ(AssistantTriggerSummary(d, {}), "c-off, vaso, 3 productos");
  domain::Category c;
  c.id = "c-off";
  c.name = "Helados";
  d.trigger.product_ids = {"a"};
  EXPECT_EQ(AssistantTriggerSummary(d, {c}), "Helados, vaso, 1 producto");
}

}  // namespace
}  // namespace pos::handler::admin
