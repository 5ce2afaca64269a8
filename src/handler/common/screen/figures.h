#pragma once
// The one reading of each kind of figure a person types at a form, and the refusal the screen
// gives for what does not read. The page reads with the same rules (web/static/js/
// typed_figures.js) and one table of typed strings runs against both, so a field the page lets
// go is never one the till refuses, nor the other way round.
//
// Kinds (the page knows them by these names):
// - pesos:    whole pesos as ReadTypedPesos reads them ("1.200", "$990").
// - quantity: units or weights sold: digits with at most one decimal mark, "," or "." ("0,5",
//             "1.15"), up to `decimals` places (more is kTooPrecise); no thousands grouping.
// - percent:  a quantity-like figure with an optional trailing "%" ("19", "19%", "12,5 %").
// - count:    whole units; "." groups thousands as in pesos ("1.000" is a thousand); no "$".
// - whole:    plain whole numbers, digits only (priorities, limits, orders, lengths, folios).
// Blanks at both ends are dropped; a leading "-" only where `minus` allows one; blank text,
// "+", exponents, hex and other scripts' digits never read. Past `most` (or below -`most`) is
// kTooLarge, whatever the count of digits. Pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace pos::screen {

enum class FigureKind { kPesos, kQuantity, kPercent, kCount, kWhole };
enum class FigureFault { kUnreadable, kTooLarge, kTooPrecise };

// "pesos", "quantity", "percent", "count", "whole": the names the page's reader takes.
std::string_view FigureKindName(FigureKind kind);

struct FigureRule {
  FigureKind kind = FigureKind::kWhole;
  int64_t most = 0;    // in whole units of the figure (pesos, units, percent points)
  bool minus = false;  // down to -most
  int decimals = 0;    // places a quantity or a percentage may carry (0-6); ignored otherwise
};

// The figure in units of 10^-decimals: "0,5" with decimals 3 reads 500, "19%" with decimals 2
// reads 1900; whole for pesos, counts and whole numbers.
std::expected<int64_t, FigureFault> ReadTypedFigure(std::string_view text, const FigureRule& rule);

// What a screen answers for `text` typed at the field labelled `label`, e.g.
// `Cantidad inválida: "0,55" en «Cantidad» (hasta 1 decimal)`, `Porcentaje inválido: "150" en
// «Tasa IVA» (máximo 100%)`, `Número inválido: "abc" en «Prioridad»` (the trimmed text quoted as
// text::Quote does). Empty when the text reads.
std::string FigureRefusal(std::string_view text, const FigureRule& rule, std::string_view label);

// One figure field of a form: its name, the label the page shows and its rule.
struct FigureField {
  std::string_view name;
  std::string_view label;
  FigureRule rule;
};

// The field's reading (ReadTypedFigure). A blank field gives `blank` when one is given and is
// refused otherwise; what does not read is refused with FigureRefusal. A missing field is blank.
Result<int64_t> ReadFigureField(const server::Request& r, const FigureField& field,
                                std::optional<int64_t> blank);

// Ten to the `decimals`: the scale of a quantity's or a percentage's reading.
int64_t FigureScale(int decimals);

}  // namespace pos::screen
