// Every figure field of every form reads the shared table of typed figures as its kind's reader
// does, through the real executable: one start serves the console's product, stock, category,
// payment-method, promotion, settings and folio forms and the till's shift, factor and discount
// forms. A text that reads is stored as read; one that does not is refused naming the field and
// what was typed, and nothing is stored (never a silent 0, never "guardado" with the old value).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/pos/pos_process.h"
#include "handler/common/screen/figure_fields.h"

namespace pos::process {
namespace {

using namespace std::chrono_literals;
namespace fields = screen::fields;

// Every text of the shared tables for one kind (the amounts' own table for pesos).
std::vector<std::string> TypedTexts(screen::FigureKind kind) {
  const char* src = std::getenv("POS_SOURCE_DIR");
  const std::string dir = std::string(src ? src : ".") + "/tests/handler/common/screen/testdata/";
  auto load = [&](const std::string& name) {
    std::ifstream in(dir + name);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  };
  std::vector<std::string> out;
  const nlohmann::json figures = load("typed_figures.json");
  const nlohmann::json& section = figures.at("kinds").at(screen::FigureKindName(kind));
  for (const auto& c : section.at("cases")) out.push_back(c.at("text").get<std::string>());
  if (kind == screen::FigureKind::kPesos) {
    const nlohmann::json amounts = load("typed_pesos.json");
    for (const auto& c : amounts.at("cases")) out.push_back(c.at("text").get<std::string>());
  }
  EXPECT_GT(out.size(), 10u);
  return out;
}

std::string HTMLEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The refusal a page shows: the console's "Error: ..." banner or the till's error box, as text.
std::string Refusal(const Answer& a) {
  std::string box = Find(a.body, "alert-error\"[^>]*>(?:<span[^>]*>[^<]*</span> )?([^<]*)</div>");
  if (box.empty()) box = Find(a.body, "(Error: [^<]*)<");
  return box;
}

bool Blank(const std::string& s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// One field of one form: what to post for a typed text (the field first, so its value is the
// one read), what is stored, and what a blank field stands for (nullopt: refused).
struct Field {
  const screen::FigureField* field;
  std::function<Answer(const std::string& encoded, int n)> post;
  std::function<std::optional<int64_t>(int n)> stored;  // nullopt: nothing stored
  std::optional<int64_t> blank;
  // The reading as the store keeps it (base bars in half bars, pesos in hundredths).
  std::function<int64_t(int64_t)> kept = [](int64_t v) { return v; };
  bool redirect = false;  // refusals come back as a redirect's message
};

class TypedFigures : public ConsoleFolder {
 protected:
  std::optional<int64_t> One(const std::string& db, const std::string& sql) {
    auto rows = Texts(db, sql);
    if (rows.empty() || rows[0].empty()) return std::nullopt;
    return std::stoll(rows[0]);
  }
  // Sends every text of the field's kind and checks each answer and what was stored.
  void Run(const Field& f, int& n) {
    SCOPED_TRACE(std::string(f.field->name) + " «" + std::string(f.field->label) + "»");
    for (const std::string& typed : TypedTexts(f.field->rule.kind)) {
      SCOPED_TRACE("typed \"" + typed + "\"");
      ++n;
      const auto reading = screen::ReadTypedFigure(typed, f.field->rule);
      const bool blank = Blank(typed) && f.blank.has_value();
      Answer a = f.post(FormEscape(typed), n);
      ASSERT_NE(a.status, 0);
      EXPECT_NE(a.status, 500) << a.body;
      if (reading || blank) {
        const int64_t want = f.kept(blank ? *f.blank : *reading);
        // A figure that reads may still be past what its record holds (a stock beyond what a
        // shop holds once added): the rule below refuses it in its own words, and nothing is
        // stored; never the reader's refusal.
        const std::string said = f.redirect ? RedirectMessage(a) : Refusal(a);
        if (said.starts_with("Error: ") || (!f.redirect && !said.empty())) {
          EXPECT_EQ(said.find("inválid"), std::string::npos) << said;
          EXPECT_EQ(f.stored(n), std::nullopt) << said;
          continue;
        }
        EXPECT_EQ(f.stored(n), std::optional<int64_t>(want)) << a.status << " " << a.body;
        continue;
      }
      const std::string refusal = screen::FigureRefusal(typed, f.field->rule, f.field->label);
      if (f.redirect) {
        EXPECT_EQ(RedirectMessage(a), "Error: " + refusal);
      } else {
        EXPECT_NE(a.body.find(HTMLEscape(refusal)), std::string::npos) << refusal << "\n"
                                                                       << a.body.substr(0, 400);
      }
      EXPECT_EQ(f.stored(n), std::nullopt);
    }
  }
};

TEST_F(TypedFigures, EveryFigureFieldOfEveryFormReadsTheSharedTable) {
  Process p = Process::Start(dir_);
  WaitReady(p);
  const std::string root = Login("root", kRootPassword);
  const std::string cashier = Login("Cajero+Prueba", "1234");
  auto post = [&](const std::string& path, const std::string& body, const std::string& who) {
    return Send(port_, "POST", path, body, who);
  };
  int n = 0;

  // --- Products: each text on a new product; stored on it, or no product made.
  auto product = [&](const screen::FigureField& field, const std::string& column) {
    Field f{&field,
            [&, name = std::string(field.name)](const std::string& v, int i) {
              return post("/admin/products/create",
                          name + "=" + v + "&name=Figura+" + std::to_string(i) + "&sku=FIG-" +
                              std::to_string(i) +
                              "&category_id=cat-bebidas&type=simple&price=100&cost=0&tax_rate="
                              "19&stock=0&sort_order=0&category_sort_order=0&is_active=on",
                          root);
            },
            [&, column](int i) {
              return One("pos-mt.db", column +
                                          " FROM products p LEFT JOIN stock s ON "
                                          "s.product_id = p.id WHERE p.sku = 'FIG-" +
                                          std::to_string(i) + "'");
            },
            0};
    return f;
  };
  Run(product(fields::kProductTaxRate, "SELECT p.tax_rate"), n);
  Run(product(fields::kProductSortOrder, "SELECT p.sort_order"), n);
  Run(product(fields::kProductCategorySortOrder, "SELECT p.category_sort_order"), n);
  Run(product(fields::kProductStock, "SELECT s.stock_fisico"), n);
  Field bars = product(fields::kProductBaseBars, "SELECT p.base_bar_units");
  bars.kept = [](int64_t tenths) { return tenths <= 0 ? 0 : (tenths * 2 + 5) / 10; };
  Run(bars, n);

  // --- A stock adjustment: a movement of what was read, or none.
  int64_t movements = Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history");
  Field adjust{&fields::kStockQuantity,
               [&](const std::string& v, int) {
                 return post("/admin/stock/adjust",
                             "quantity=" + v + "&product_id=prod-001&type=adjustment", root);
               },
               [&](int) -> std::optional<int64_t> {
                 const int64_t now = Count("pos-mt.db", "SELECT COUNT(*) FROM stock_history");
                 if (now == movements) return std::nullopt;
                 movements = now;
                 return One("pos-mt.db",
                            "SELECT quantity FROM stock_history ORDER BY rowid DESC LIMIT 1");
               },
               std::nullopt};
  adjust.redirect = true;
  Run(adjust, n);

  // --- Categories and payment methods: their order.
  Run({&fields::kCategorySortOrder,
       [&](const std::string& v, int i) {
         return post("/admin/categories/create",
                     "sort_order=" + v + "&name=Grupo+" + std::to_string(i), root);
       },
       [&](int i) {
         return One("pos-mt.db", "SELECT sort_order FROM categories WHERE name = 'Grupo " +
                                     std::to_string(i) + "'");
       },
       0},
      n);
  Run({&fields::kPaymentMethodSortOrder,
       [&](const std::string& v, int i) {
         return post("/admin/payment-methods/create",
                     "sort_order=" + v + "&code=fig" + std::to_string(i) + "&label=Medio+" +
                         std::to_string(i),
                     root);
       },
       [&](int i) {
         return One("pos-mt.db", "SELECT sort_order FROM payment_methods WHERE code = 'fig" +
                                     std::to_string(i) + "'");
       },
       0},
      n);

  // --- Promotions (left inactive, so the till's carts below keep their prices).
  auto promotion = [&](const screen::FigureField& field, const std::string& type) {
    return Field{
        &field,
        [&, type, name = std::string(field.name)](const std::string& v, int i) {
          return post(
              "/admin/promotions/create",
              name + "=" + v + "&name=Promo+" + std::to_string(i) + "&type=" + type + "&value=10",
              root);
        },
        [&, column = std::string(field.name)](int i) {
          return One("pos-mt.db", "SELECT " + column + " FROM promotions WHERE name = 'Promo " +
                                      std::to_string(i) + "'");
        },
        0};
  };
  Run(promotion(fields::kPromotionPercent, "percentage"), n);
  Run(promotion(fields::kPromotionAmount, "fixed_amount"), n);
  Run(promotion(fields::kPromotionPriority, "percentage"), n);
  Run(promotion(fields::kPromotionUsageLimit, "percentage"), n);
  Run(promotion(fields::kPromotionUsageLimitPerCustomer, "percentage"), n);
  Run(promotion(fields::kPromotionBuyQuantity, "buy_x_get_y"), n);

  // --- Settings and folios: blank keeps what is stored; what does not read keeps the file.
  const std::string kScale =
      "&scale_prefix=20&scale_total_length=13&scale_plu_start=2&scale_plu_length=5"
      "&scale_weight_start=7&scale_weight_length=5&scale_weight_divisor=1000"
      "&scale_lookup_mode=plu&dte_tipo=39";
  auto setting = [&](const std::string& file, const std::string& path) {
    std::ifstream in(dir_ / file);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object()) return std::optional<int64_t>();
    const auto at = doc.value(nlohmann::json::json_pointer(path), nlohmann::json());
    return at.is_number_integer() ? std::optional<int64_t>(at.get<int64_t>()) : std::nullopt;
  };
  // Each text follows a known value, so that a reading equal to the last one still shows.
  const screen::FigureRule& res_nro = fields::kDteResNro.rule;
  for (const std::string& typed : TypedTexts(screen::FigureKind::kWhole)) {
    SCOPED_TRACE("dte_res_nro \"" + typed + "\"");
    ASSERT_EQ(post("/admin/settings/update", "dte_res_nro=424242" + kScale, root).status, 303);
    const auto reading = screen::ReadTypedFigure(typed, res_nro);
    Answer a = post("/admin/settings/update", "dte_res_nro=" + FormEscape(typed) + kScale, root);
    const auto stored = setting("setup.json", "/dte/res_nro");
    if (Blank(typed)) {
      EXPECT_EQ(a.status, 303);
      EXPECT_EQ(stored, 424242);  // kept
    } else if (reading) {
      EXPECT_EQ(a.status, 303) << a.body.substr(0, 300);
      EXPECT_EQ(stored, *reading);
    } else {
      EXPECT_NE(a.body.find(HTMLEscape(
                    "Error: " + screen::FigureRefusal(typed, res_nro, fields::kDteResNro.label))),
                std::string::npos);
      EXPECT_EQ(stored, 424242);
    }
  }
  for (const std::string& typed : TypedTexts(screen::FigureKind::kPercent)) {
    SCOPED_TRACE("alerta_folios_pct \"" + typed + "\"");
    ASSERT_EQ(post("/admin/folios/update", "alerta_folios_pct=42", root).status, 303);
    const auto reading = screen::ReadTypedFigure(typed, fields::kFolioAlertPct.rule);
    Answer a = post("/admin/folios/update", "alerta_folios_pct=" + FormEscape(typed), root);
    const auto stored = setting("caf.json", "/alerta_folios_pct");
    if (Blank(typed)) {
      EXPECT_EQ(stored, 42);
    } else if (reading) {
      EXPECT_EQ(a.status, 303) << a.body.substr(0, 300);
      EXPECT_EQ(stored, *reading);
    } else {
      EXPECT_NE(a.body.find(HTMLEscape(screen::FigureRefusal(typed, fields::kFolioAlertPct.rule,
                                                             fields::kFolioAlertPct.label))),
                std::string::npos);
      EXPECT_EQ(stored, 42);
    }
  }

  // --- The till: the opening and closing cash and a declared amount, each on its own shift.
  auto open_shift = [&](const std::string& cash) {
    return post("/shift/open", "cashier_id=cashier-001&opening_cash=" + cash, cashier);
  };
  auto open_id = [&]() {
    auto ids = Texts("pos-tx.db", "SELECT id FROM shifts WHERE status = 'open'");
    return ids.empty() ? std::string() : ids[0];
  };
  auto close_open = [&](const std::string& extra) {
    return post("/shift/close", "shift_id=" + open_id() + extra, cashier);
  };
  Field opening{&fields::kOpeningCash, [&](const std::string& v, int) { return open_shift(v); },
                [&](int) -> std::optional<int64_t> {
                  if (open_id().empty()) return std::nullopt;
                  auto cash = One("pos-tx.db",
                                  "SELECT opening_cash FROM shifts WHERE id = '" + open_id() + "'");
                  close_open("&closing_cash=0");
                  return cash;
                },
                0};
  opening.kept = [](int64_t pesos) { return pesos * 100; };
  Run(opening, n);
  Field closing{&fields::kClosingCash,
                [&](const std::string& v, int) {
                  open_shift("0");
                  return close_open("&closing_cash=" + v);
                },
                [&](int) -> std::optional<int64_t> {
                  if (!open_id().empty()) {
                    close_open("&closing_cash=0");
                    return std::nullopt;
                  }
                  return One("pos-tx.db",
                             "SELECT closing_cash FROM shifts ORDER BY rowid DESC LIMIT 1");
                },
                0};
  closing.kept = [](int64_t pesos) { return pesos * 100; };
  Run(closing, n);
  const screen::FigureField declared{"payment_declared_debit", "Declarado Débito",
                                     fields::kDeclaredRule};
  for (const std::string& typed : TypedTexts(screen::FigureKind::kPesos)) {
    SCOPED_TRACE("declared \"" + typed + "\"");
    ASSERT_NE(open_shift("0").body.find("Jornada Abierta"), std::string::npos);
    const std::string id = open_id();
    const auto reading = screen::ReadTypedFigure(typed, declared.rule);
    Answer a = close_open("&closing_cash=0&payment_declared_debit=" + FormEscape(typed));
    const auto stored = One("pos-tx.db",
                            "SELECT declared_amount FROM shift_payment_declarations WHERE "
                            "shift_id = '" +
                                id + "' AND method = 'debit'");
    if (Blank(typed)) {
      EXPECT_EQ(stored, std::nullopt);  // nothing declared
    } else if (reading && *reading >= 0) {
      EXPECT_EQ(stored, *reading * 100) << a.body.substr(0, 300);
    } else {
      if (!reading) {
        EXPECT_NE(
            a.body.find(HTMLEscape(screen::FigureRefusal(typed, declared.rule, declared.label))),
            std::string::npos)
            << a.body.substr(0, 300);
      }
      EXPECT_EQ(stored, std::nullopt);
      EXPECT_EQ(open_id(), id);  // the shift stays open
    }
    if (!open_id().empty()) close_open("&closing_cash=0");
  }

  // --- The factor prompt and the manual discount, on an open shift.
  ASSERT_NE(open_shift("0").body.find("Jornada Abierta"), std::string::npos);
  auto lines = [&]() {
    const std::string cart = Send(port_, "GET", "/pos/cart", "", cashier).body;
    int count = 0;
    for (size_t at = cart.find("class=\"cart-item"); at != std::string::npos;
         at = cart.find("class=\"cart-item", at + 1))
      count++;
    return count;
  };
  for (const std::string& typed : TypedTexts(screen::FigureKind::kQuantity)) {
    SCOPED_TRACE("factor \"" + typed + "\"");
    post("/pos/cart/clear", "", cashier);
    const auto reading = screen::ReadTypedFigure(typed, fields::kFactor.rule);
    Answer a = post("/pos/cart/factor/add", "factor=" + FormEscape(typed) + "&product_id=prod-001",
                    cashier);
    if (reading && *reading > 0) {
      EXPECT_EQ(lines(), 1) << a.body.substr(0, 300);
    } else {
      EXPECT_EQ(lines(), 0);
      if (!reading) {
        EXPECT_NE(a.body.find(HTMLEscape(
                      screen::FigureRefusal(typed, fields::kFactor.rule, fields::kFactor.label))),
                  std::string::npos)
            << a.body.substr(0, 300);
      }
    }
  }
  post("/pos/cart/clear", "", cashier);
  ASSERT_EQ(post("/pos/cart/add", "product_id=prod-001&quantity=50", cashier).status, 200);
  for (const auto* field : {&fields::kDiscountPesos, &fields::kDiscountPercent}) {
    const std::string type = field == &fields::kDiscountPesos ? "fixed" : "percentage";
    for (const std::string& typed : TypedTexts(field->rule.kind)) {
      SCOPED_TRACE(type + " discount \"" + typed + "\"");
      const auto reading = screen::ReadTypedFigure(typed, field->rule);
      Answer a = post("/pos/discount/apply",
                      "discount_value=" + FormEscape(typed) + "&discount_type=" + type, cashier);
      if (reading || Blank(typed)) {
        EXPECT_EQ(a.body.find("alert-error"), std::string::npos) << a.body.substr(0, 300);
      } else {
        EXPECT_NE(a.body.find(HTMLEscape(screen::FigureRefusal(typed, field->rule, field->label))),
                  std::string::npos)
            << a.body.substr(0, 300);
      }
    }
  }

  ASSERT_EQ(p.Signal(SIGTERM), 0);
  EXPECT_EQ(p.Wait(30s), std::optional<int>(0)) << p.Err();
}

}  // namespace
}  // namespace pos::process
