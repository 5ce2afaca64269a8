/*
 * Pins down the arithmetic of a folio range, its validation rules and its JSON form, all in
 * memory. Most tests are tables: Range builds a CAF from bare numbers, a loop calls the methods
 * under test, and SCOPED_TRACE tells which row failed. Error messages are compared whole, so
 * rewording one in the folio code means changing its row here too.
 */
#include "folio/caf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pos::folio {
namespace {

// Sets only the numbers and checks nothing, so a test can also build ranges that Validate must
// refuse. The dates keep their defaults.
CAF Range(int64_t first, int64_t last, int64_t current, int64_t alert = 0) {
  CAF c;
  c.folio_inicial = first;
  c.folio_final = last;
  c.folio_actual = current;
  c.alerta_folios_pct = alert;
  return c;
}

TEST(CAFTest, CountsAndNextNumber) {
  struct Case {
    const char* name;
    CAF caf;
    // A next of 0 means no number is left; it cannot be mistaken for a folio, since valid ranges
    // start at 1. Both ends count towards total: 500-1000 holds 1000 - 500 + 1 = 501.
    int64_t next, total, remaining, pct;
  };
  // With the largest int64, plain arithmetic would overflow: folio_actual + 1 in the row that ends
  // at the limit, remaining * 100 in the huge range. The expected answers there are still 0 and
  // 100.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {"fresh range", Range(1, 1000, 0), 1, 1000, 1000, 100},
      {"after the first", Range(1, 1000, 1), 2, 1000, 999, 99},
      {"starts at 500, actual 0", Range(500, 1000, 0), 500, 501, 501, 100},
      {"starts at 500, actual 499", Range(500, 1000, 499), 500, 501, 501, 100},
      {"used up", Range(1, 1000, 1000), 0, 1000, 0, 0},
      {"one of 1000 left truncates to 0", Range(1, 1000, 999), 1000, 1000, 1, 0},
      {"single number", Range(7, 7, 0), 7, 1, 1, 100},
      {"single number used", Range(7, 7, 7), 0, 1, 0, 0},
      // A hand-edited file near the int64 limits must neither wrap nor hand out a bogus number.
      {"last folio at the limit", Range(kMax - 1, kMax, kMax), 0, 2, 0, 0},
      {"huge range", Range(1, kMax, 0), 1, kMax, kMax, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.caf.Next(), c.next);
    EXPECT_EQ(c.caf.Total(), c.total);
    EXPECT_EQ(c.caf.Remaining(), c.remaining);
    EXPECT_EQ(c.caf.RemainingPct(), c.pct);
  }
}

// The threshold is compared with the truncated percentage: 109 left of 1000 is 10.9 %, cut to 10,
// and meets a threshold of 10, while 110 left gives 11 and does not. A threshold of 0 turns the
// alert off, even for a used-up range at 0 %.
TEST(CAFTest, AlertAtOrBelowThreshold) {
  struct Case {
    const char* name;
    CAF caf;
    bool alert;
  };
  const Case cases[] = {
      {"exactly at the threshold", Range(1, 1000, 900, 10), true},  // 100 of 1000 left
      {"10.9 % truncates to 10", Range(1, 1000, 891, 10), true},    // 109 left
      {"11 % is above", Range(1, 1000, 890, 10), false},            // 110 left
      {"threshold 100 always", Range(1, 1000, 0, 100), true},
      {"used up, any threshold", Range(1, 1000, 1000, 1), true},
      {"threshold 0 never", Range(1, 1000, 1000, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.caf.AlertTriggered(), c.alert);
  }
}

TEST(CAFTest, Validation) {
  struct Case {
    CAF caf;
    const char* error;  // empty: valid
  };
  // folio_actual may run from folio_inicial - 1 (nothing handed out yet) to folio_final (used up),
  // so 500-1000 accepts 499 and 1000 but refuses 100 and 1001.
  const Case cases[] = {
      {Range(1, 1000, 0), ""},
      {Range(500, 1000, 499), ""},
      {Range(500, 1000, 1000), ""},
      {Range(0, 10, 0), "folio_inicial 0 debe ser 1 o más"},
      {Range(-5, 10, 0), "folio_inicial -5 debe ser 1 o más"},
      {Range(10, 9, 0), "folio_final 9 es menor que folio_inicial 10"},
      {Range(500, 1000, 100), "folio_actual 100 está fuera del rango 500-1000"},
      {Range(500, 1000, 1001), "folio_actual 1001 está fuera del rango 500-1000"},
      {Range(1, 10, 0, -1), "alerta_folios_pct -1 debe estar entre 0 y 100"},
      {Range(1, 10, 0, 101), "alerta_folios_pct 101 debe estar entre 0 y 100"},
      {Range(1, 10, 0, 100), ""},
      // The tax authority's numbers have ten digits at most.
      {Range(1, 10'000'000'000, 0), ""},
      {Range(1, 10'000'000'001, 0),
       "los folios van de 1 a 10.000.000.000 (diez dígitos como máximo)"},
      {Range(INT64_MAX, INT64_MAX, 0),
       "los folios van de 1 a 10.000.000.000 (diez dígitos como máximo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto st = c.caf.Validate();
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      // ASSERT leaves the test here, because a successful result holds no error to read on the
      // next line.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
}

TEST(CAFTest, TheLoadingDateIsEmptyOrARealDate) {
  // 2028 is a leap year and 2027 is not, so 29 February passes in one and fails in the other. The
  // layout is strict as well: unpadded parts, a time of day or another order are refused.
  for (const char* date : {"", "2026-01-05", "2028-02-29"}) {
    CAF c = Range(1, 10, 0);
    c.fecha_carga = date;
    EXPECT_TRUE(c.Validate()) << date;
  }
  for (const char* date : {"2026-02-30", "2027-02-29", "2026-13-01", "2026-1-5", "ayer",
                           "2026-01-05 10:00", "05-01-2026"}) {
    CAF c = Range(1, 10, 0);
    c.fecha_carga = date;
    auto st = c.Validate();
    ASSERT_FALSE(st) << date;
    EXPECT_EQ(st.error().Message(),
              "fecha_carga \"" + std::string(date) + "\" no es una fecha válida (AAAA-MM-DD)");
  }
}

TEST(CAFTest, FileFormatRoundTrip) {
  CAF c = Range(1, 1000, 42, 10);
  c.fecha_carga = "2026-01-05";
  c.ultima_actualizacion = "2026-01-06 10:11:12";
  // The exact text fixes member order, indentation and the final newline.
  const std::string text = EncodeCAF(c);
  EXPECT_EQ(text,
            "{\n"
            "  \"fecha_carga\": \"2026-01-05\",\n"
            "  \"folio_inicial\": 1,\n"
            "  \"folio_final\": 1000,\n"
            "  \"folio_actual\": 42,\n"
            "  \"ultima_actualizacion\": \"2026-01-06 10:11:12\",\n"
            "  \"alerta_folios_pct\": 10\n"
            "}\n");
  auto back = DecodeCAF(text);
  ASSERT_TRUE(back) << back.error().Message();
  // Encoding the decoded record again compares every member the file holds, with no need for an
  // equality operator on CAF.
  EXPECT_EQ(EncodeCAF(*back), text);
}

TEST(CAFTest, DecodingRules) {
  // Unknown members are skipped and not written back, names match whatever their case, and absent
  // members keep their defaults.
  auto lenient = DecodeCAF(R"({"folio_inicial": 5, "extra": [1, 2], "FOLIO_FINAL": 9})");
  ASSERT_TRUE(lenient) << lenient.error().Message();
  EXPECT_EQ(lenient->folio_inicial, 5);
  EXPECT_EQ(lenient->folio_final, 9);
  EXPECT_EQ(lenient->folio_actual, 0);
  EXPECT_EQ(lenient->fecha_carga, "");
  EXPECT_EQ(EncodeCAF(*lenient).find("extra"), std::string::npos);

  // A broken file says where and what in Spanish, the member named as the file names it.
  struct Case {
    std::string text;
    std::string error;
  };
  // Whole numbers must be written plainly: 1e1 is refused although it equals ten.
  // 9223372036854775808 is one past the int64 limit and gets the out-of-range message. The nesting
  // limit also holds inside a member that would be ignored, here x with 100000 open brackets.
  const Case cases[] = {
      {R"({"folio_inicial": "1"})", "se esperaba un número entero en «folio_inicial», no un texto"},
      {R"({"folio_final": 10.5})", "se esperaba un número entero en «folio_final», no un número"},
      {R"({"alerta_folios_pct": 1e1})",
       "se esperaba un número entero en «alerta_folios_pct», no un número"},
      {R"({"folio_actual": 99999999999999999999})",
       "se esperaba un número entero en «folio_actual», no un número"},
      {R"({"folio_actual": 9223372036854775808})", "número fuera de rango en «folio_actual»"},
      {R"([1, 2])", "se esperaba un objeto, no una lista"},
      {"{",
       "línea 1, columna 2: el documento termina antes de tiempo (se esperaba el nombre de "
       "un campo entre comillas)"},
      {"{\n  \"folio_inicial\": 1,\n  \"folio_final\": 9,\n}",
       "línea 4, columna 1: se esperaba el nombre de un campo entre comillas, no «}»"},
      {R"({"fecha_carga": 3})", "se esperaba un texto en «fecha_carga», no un número"},
      {R"({"folio_inicial": 1, "x": )" + std::string(100000, '[') + std::string(100000, ']') +
           R"(, "folio_final": 9})",
       "JSON anidado a más de 64 niveles"},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters because the nested document is over 200000 long.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto caf = DecodeCAF(c.text);
    ASSERT_FALSE(caf);
    EXPECT_EQ(caf.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace pos::folio
