// Reading the ERP section's number, series and sales settings fields.
#include "handler/console/sap/sap_forms.h"

#include <gtest/gtest.h>

namespace pos::handler::admin {
namespace {

// The defaults, 9 and 0.7, differ from every readable result in the tables, so a fallback cannot
// be mistaken for a parsed value.
TEST(SAPFormsTest, NumbersFallBackToTheDefaultUnlessTheWholeTextReads) {
  struct Case {
    std::string_view text;
    int64_t want;
  };
  // A number followed by other text is refused whole: "4x" gives 9, not 4.
  for (const Case& c : {Case{" 42 ", 42}, Case{"-3", -3}, Case{"+7", 7}, Case{"", 9}, Case{"4x", 9},
                        Case{"1.5", 9}, Case{"x", 9}}) {
    EXPECT_EQ(ParseSAPInt(c.text, 9), c.want) << c.text;
  }
  struct FloatCase {
    std::string_view text;
    double want;
  };
  // Exponents are read, but "inf" and "nan" fall back although common parsers accept them, and so
  // does a decimal comma.
  for (const FloatCase& c :
       {FloatCase{"1.19", 1.19}, FloatCase{" 2 ", 2}, FloatCase{"+1.5", 1.5},
        FloatCase{"-0.5", -0.5}, FloatCase{"1e1", 10}, FloatCase{"", 0.7}, FloatCase{"1,19", 0.7},
        FloatCase{"inf", 0.7}, FloatCase{"nan", 0.7}, FloatCase{"+-1", 0.7},
        FloatCase{"1.2.3", 0.7}, FloatCase{"abc", 0.7}}) {
    EXPECT_DOUBLE_EQ(ParseSAPFloat(c.text, 0.7), c.want) << c.text;
  }
}

// Bad entries are skipped one by one without spoiling the rest. In "3, x,0 , 5,3" the "x" and the
// 0 drop out, leaving 3, 5, 3 with the repeat kept.
TEST(SAPFormsTest, SeriesKeepPositiveWholeNumbersInOrderWithRepeats) {
  EXPECT_EQ(ParseSAPSeries("3, x,0 , 5,3"), (std::vector<int64_t>{3, 5, 3}));
  EXPECT_EQ(ParseSAPSeries(" 121 ,,122,-4"), (std::vector<int64_t>{121, 122}));
  EXPECT_TRUE(ParseSAPSeries("").empty());
  EXPECT_TRUE(ParseSAPSeries("a,b").empty());
}

TEST(SAPFormsTest, SalesSettingsFromTheForm) {
  // Every value here differs from what the full form sends, except the two ticked flags, which the
  // sparse form has to clear.
  config::SAPSalesConfig current;
  current.enabled = true;
  current.bpl_id = 4;
  current.vat_rate = 1.19;
  current.timeout_seconds = 30;
  current.warehouse_code = "B01";
  current.fail_on_error = true;

  // In form encoding "+" is a space, so "+B02+" arrives as " B02 " and must come out trimmed.
  auto full = server::NewFormRequest(
      "POST", "/admin/sap/sales-config",
      "sales_enabled=on&sales_bpl_id=+2+&sales_warehouse_code=+B02+&sales_series=3,+x,0,5,3"
      "&sales_card_code=C1&sales_tax_code=IVA&sales_indicator=39&sales_num_at_card=N"
      "&sales_comments=+hola+&sales_discount_item_code=DESC&sales_vat_rate=1.5"
      "&sales_timeout_seconds=45&sales_fail_on_error=on");
  config::SAPSalesConfig s = *SAPSalesConfigFromForm(full, current);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.bpl_id, 2);
  EXPECT_EQ(s.warehouse_code, "B02");
  EXPECT_EQ(s.series, (std::vector<int64_t>{3, 5, 3}));
  EXPECT_EQ(s.card_code, "C1");
  EXPECT_EQ(s.comments, "hola");
  EXPECT_EQ(s.discount_item_code, "DESC");
  EXPECT_DOUBLE_EQ(s.vat_rate, 1.5);
  EXPECT_EQ(s.timeout_seconds, 45);
  EXPECT_TRUE(s.fail_on_error);

  // Capitals do not tick a box; blank numbers keep the current values; absent texts empty
  // their settings.
  auto sparse = server::NewFormRequest("POST", "/admin/sap/sales-config",
                                       "sales_enabled=ON&sales_bpl_id=&sales_vat_rate=+");
  s = *SAPSalesConfigFromForm(sparse, current);
  // Browsers send nothing for an unticked box, so anything but an exact "on" has to mean off, even
  // when the current setting is on.
  EXPECT_FALSE(s.enabled);
  EXPECT_FALSE(s.fail_on_error);
  EXPECT_EQ(s.bpl_id, 4);
  EXPECT_DOUBLE_EQ(s.vat_rate, 1.19);
  EXPECT_EQ(s.timeout_seconds, 30);
  EXPECT_EQ(s.warehouse_code, "");
  EXPECT_TRUE(s.series.empty());

  // A number that does not read refuses the form naming the field, never keeps the old value
  // as if saved.
  for (const auto& [body, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"sales_vat_rate=abc", "Cantidad inválida: \"abc\" en «Factor IVA»"},
           {"sales_vat_rate=1%2C19", ""},
           {"sales_timeout_seconds=1.5", "Número inválido: \"1.5\" en «Timeout por solicitud»"},
           {"sales_bpl_id=1e3", "Número inválido: \"1e3\" en «BPL / Sucursal»"}}) {
    // Unlike ParseSAPInt and ParseSAPFloat, which fall back silently, the form reports unreadable
    // text. Blank text is the exception and keeps the current number, as shown above.
    auto got = SAPSalesConfigFromForm(
        server::NewFormRequest("POST", "/admin/sap/sales-config", body), current);
    // An empty refusal marks the row that must be accepted: "1%2C19" decodes to "1,19", and the
    // form reads the decimal comma as 1.19, although ParseSAPFloat turns the same text down.
    if (refusal.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_DOUBLE_EQ(got->vat_rate, 1.19);
    } else {
      ASSERT_FALSE(got) << body;
      EXPECT_EQ(got.error().Message(), refusal);
    }
  }
}

}  // namespace
}  // namespace pos::handler::admin
