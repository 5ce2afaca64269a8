/*
 * Checks how text typed into the admin forms becomes settings, lists, dates and redirect targets.
 * The small parsers normalise their input and return an empty value for what they do not accept.
 * Promotion dates become local day bounds, checked also across clock changes by switching the
 * process time zone for one test. Scale settings, image listing and message escaping complete the
 * set.
 */
#include "handler/console/admin/admin_forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "handler/common/screen/forms.h"
#include "support/temp_dir.h"

namespace pos::handler::admin {
namespace {

TEST(SmallParsers, Table) {
  EXPECT_EQ(ParseSizeProfile(" Doble "), "doble");
  EXPECT_EQ(ParseSizeProfile("grande"), "");
  // Entries split at semicolons, commas and line breaks, but not at spaces. Repeats are dropped by
  // exact spelling, so Ana stays beside ana, and first-seen order is kept.
  EXPECT_EQ(ParseEmailList("ana; beto\nAna,ana"), (std::vector<std::string>{"ana", "beto", "Ana"}));
  EXPECT_EQ(ParseEmailList("a@x.cl b@x.cl"), (std::vector<std::string>{"a@x.cl b@x.cl"}));
  EXPECT_TRUE(ParseEmailList("  ").empty());
  EXPECT_EQ(ParseCSVSet(" a, ,b,a "), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(ParsePromoApplyMode(" MANUAL "), "manual");
  EXPECT_EQ(ParsePromoApplyMode("auto"), "");
  EXPECT_EQ(ParsePromoAppliesTo("Items"), "items");
  EXPECT_EQ(ParsePromoAppliesTo("todo"), "");
}

TEST(ParsePromoDate, LocalDayBoundsOrZero) {
  Time end = ParsePromoDate("2025-03-01", true);
  Civil c = end.Local().ToCivil();
  EXPECT_EQ(c.year, 2025);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.minute, 59);
  EXPECT_EQ(c.second, 59);
  EXPECT_EQ(ParsePromoDate("2025-03-01", false).Local().ToCivil().hour, 0);
  // These are a wrong order, an empty text, a day that does not exist, missing zero padding and
  // letters. Each gives the zero time instead of a nearby date.
  for (const char* bad : {"01/03/2025", "", "2025-02-30", "2025-3-1", "abcd-ef-gh"}) {
    EXPECT_TRUE(ParsePromoDate(bad, false).IsZero()) << bad;
  }
}

// A promotion of one day that is a clock-change day runs the whole local day, and the date it
// reads back as is the date typed (the editor and the list show it so).
TEST(ParsePromoDate, ClockChangeDaysRunWhole) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "America/Santiago", 1);
  tzset();
  struct Case {
    const char* date;
    const char* from;
    const char* until;
  } cases[] = {
      {"2027-04-03", "2027-04-03 00:00:00 -0300 -03", "2027-04-03 23:59:59 -0400 -04"},
      {"2027-09-05", "2027-09-05 01:00:00 -0300 -03", "2027-09-05 23:59:59 -0300 -03"},
      {"2027-07-15", "2027-07-15 00:00:00 -0400 -04", "2027-07-15 23:59:59 -0400 -04"},
  };
  for (const Case& c : cases) {
    const Time from = ParsePromoDate(c.date, false);
    const Time until = ParsePromoDate(c.date, true);
    EXPECT_EQ(FormatDBTime(from), c.from);
    EXPECT_EQ(FormatDBTime(until), c.until);
    EXPECT_EQ(FormatDate(from), c.date);
    EXPECT_EQ(FormatDate(until), c.date);
    // Read back from storage and parsed again, the bounds do not move.
    auto stored = ParseDBTime(FormatDBTime(until));
    ASSERT_TRUE(stored);
    EXPECT_EQ(ParsePromoDate(FormatDate(*stored), true), until);
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ValidateAdminConfig, FirstFailureInOrder) {
  config::ScaleConfig ok{false, "2", 13, 2, 5, 7, 5, 1000, "plu", false};
  EXPECT_TRUE(ValidateAdminConfig(ok));
  config::ScaleConfig caps = ok;
  caps.lookup_mode = "PLU";
  EXPECT_EQ(ValidateAdminConfig(caps).error().Message(), "modo de búsqueda inválido");
  config::ScaleConfig weight = ok;
  weight.total_length = 12;
  // The weight part now runs past the shortened code while the PLU part still fits, so the weight
  // message is the first to apply.
  weight.weight_length = 6;
  EXPECT_EQ(ValidateAdminConfig(weight).error().Message(),
            "el tramo de peso excede el largo total del código");
  config::ScaleConfig all_wrong{false, "", 0, -1, 0, -1, 0, 0, "x", false};
  EXPECT_EQ(ValidateAdminConfig(all_wrong).error().Message(),
            "el prefijo de la balanza es obligatorio");
  config::ScaleConfig huge = ok;
  // Adding a length to this start would overflow int64_t, yet the answer must still be that the
  // part does not fit.
  huge.plu_start = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(ValidateAdminConfig(huge).error().Message(),
            "el tramo PLU excede el largo total del código");
}

TEST(StaticImageOptions, ImagesOnlyInByteOrder) {
  testing::TempDir dir;
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // folder is listed.
  for (const char* name : {"b.PNG", "a.jpeg", "notes.txt"}) std::ofstream(dir.File(name)) << "x";
  std::filesystem::create_directory(dir.File("x.png"));
  // The extension matches in either case, and the folder named x.png is left out.
  EXPECT_EQ(StaticImageOptions(dir.path()),
            (std::vector<std::string>{"/static/a.jpeg", "/static/b.PNG"}));
  EXPECT_TRUE(StaticImageOptions(dir.File("missing")).empty());
}

TEST(SectionTarget, EscapesTheMessage) {
  EXPECT_EQ(SectionTarget("products", "Producto creado"),
            "/admin?section=products&msg=Producto+creado");
  // A raw & would start a new parameter, and a raw # would cut the message off as a fragment.
  EXPECT_EQ(SectionTarget("x", "Error: a & b #2"), "/admin?section=x&msg=Error%3A+a+%26+b+%232");
}

}  // namespace
}  // namespace pos::handler::admin
