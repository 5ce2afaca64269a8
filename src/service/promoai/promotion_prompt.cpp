/*
 * Builds the fixed part of the model's prompt: the JSON schema and rules, then the categories and
 * products whose ids the answer may use. The text is Spanish and ends with the catalogue, after
 * which GeneratePromotion appends the user's request. The schema and ParsePromotionJSON form one
 * contract, so a key or unit changed in one must be changed in the other.
 */
#include <fmt/core.h>

#include <algorithm>

#include "service/promoai/promotion_ai.h"

namespace pos::service {

namespace {

// The keys are the ones ParsePromotionJSON reads, and amounts are in centavos because it stores
// the integers unconverted: 9990 pesos must arrive as 999000. A `valid_until_days` of 0 means a
// year there as well. The `txt` delimiter is needed because the text itself contains a parenthesis
// followed by a quote, in "(50% off 2da)", which would end a plain raw string.
constexpr std::string_view kInstructions =
    R"txt(Eres un asistente que crea reglas de promoción para un punto de venta. Respondes SIEMPRE con un único objeto JSON, sin ningún otro texto, que sigue este esquema:
{
  "name": string (corto, en español, obligatorio),
  "type": string, uno de "percentage", "fixed_amount", "buy_x_get_y", "promo_code", "payment_method", "time_range", "day_of_week", "customer",
  "value": int (porcentaje entero para percentage; centavos para fixed_amount; 0 si no aplica),
  "buy_quantity": int (solo buy_x_get_y; "2x1" es buy 1, get 1),
  "get_quantity": int (solo buy_x_get_y),
  "promo_code": string (solo para el tipo promo_code),
  "payment_method": string, uno de "cash", "debit", "credit", "transfer" cuando aplique,
  "days_of_week": string (números separados por coma, 1 = lunes ... 7 = domingo; fin de semana es "6,7"),
  "time_start": string "HH:MM",
  "time_end": string "HH:MM",
  "min_amount": int (centavos; 9990 pesos es 999000),
  "max_discount": int (centavos; 0 significa sin tope),
  "product_ids": string (ids separados por coma tomados del catálogo de abajo; vacío si no aplica),
  "category_ids": string (ids separados por coma tomados del catálogo de abajo; vacío si no aplica),
  "priority": int (mayor se aplica primero; 5 por defecto),
  "stackable": bool (true si puede combinarse con otras promociones),
  "usage_limit": int (0 = ilimitado),
  "usage_limit_per_customer": int (0 = ilimitado),
  "require_vip": bool,
  "exclude_with": string (ids de promociones separados por coma),
  "valid_from_days": int (días desde hoy; 0 = hoy),
  "valid_until_days": int (días desde hoy; 0 = un año)
}

Reglas:
- Los precios que menciona el usuario están en pesos: multiplícalos por 100.
- "2x1" es buy_x_get_y con buy 1 y get 1 (las unidades se agrupan de a dos y se regala la más barata).
- "3x2" es buy_x_get_y con buy 2 y get 1.
- "50% en la segunda unidad" es buy_x_get_y con buy 1 y get 1, agregando "(50% off 2da)" al nombre; si el usuario insiste en medio precio, usa percentage con value 50 y un nombre que explique la regla.
- "fin de semana" es days_of_week "6,7".
- "happy hour" es time_range con time_start y time_end.
- Busca por nombre en el catálogo los productos o categorías que mencione el usuario y usa sus ids; si no encuentras ninguno deja las listas vacías. Nunca inventes ids.

)txt";

}  // namespace

std::string BuildPromotionSystemPrompt(const std::vector<domain::Product>& products,
                                       const std::vector<domain::Category>& categories) {
  // Copied as it is and not passed through fmt::format, which would read the schema's braces as
  // replacement fields.
  std::string p(kInstructions);
  p += "Catálogo de categorías (id — nombre):\n";
  for (const auto& c : categories) {
    // An inactive category is left out so that the model is not offered its id.
    if (c.is_active) p += fmt::format("- {} — {}\n", c.id, c.name);
  }
  p += "\nCatálogo de productos (id — nombre — categoría_id):\n";
  // The first products in the order given are kept, so the caller's order decides which ones the
  // model can see.
  size_t listed = std::min(products.size(), kPromptProducts);
  for (size_t i = 0; i < listed; ++i) {
    const auto& prod = products[i];
    p += fmt::format("- {} — {} — {}\n", prod.id, prod.name, prod.category_id);
  }
  // With 250 products, 200 are listed and the note says 50 were omitted. The check also keeps the
  // unsigned subtraction from wrapping round when there are fewer than 200.
  if (products.size() > kPromptProducts) {
    p +=
        fmt::format("... ({} productos adicionales omitidos)\n", products.size() - kPromptProducts);
  }
  return p;
}

}  // namespace pos::service
