#pragma once
// Every figure field the screens read, with the label the page shows, its kind and its bound.
// The bound is the rule's own constant wherever a rule below the screens holds the figure (the
// sale and drawer ceilings, the units a shop holds, the promotion bounds, the folio range), so
// the form, the till and every file door stop at the same figure. A view model puts a field's
// rule on its input (FigureModel, figure_model.h): the page then reads and refuses as the screen
// does.
#include <array>

#include "core/checkout/ceilings.h"
#include "core/checkout/held_figures.h"
#include "core/checkout/promotion_bounds.h"
#include "folio/caf.h"
#include "handler/common/screen/figures.h"

namespace pos::screen::fields {

using K = FigureKind;

// The orders of the console's lists: any whole number either way up to a million.
inline constexpr int64_t kMaxSortOrder = 1'000'000;
// A factor of the base price (a portion, a weight in kilos): up to a thousand, in thousandths.
inline constexpr int64_t kMaxFactor = 1'000;
inline constexpr int kFactorDecimals = 3;
// Bars of a product's base, in tenths (the form turns them into half bars).
inline constexpr int64_t kMaxBaseBars = 1'000;
// The parts of a scale label: a barcode is never longer than this many digits.
inline constexpr int64_t kMaxScaleCodeLength = 64;
inline constexpr int64_t kMaxScaleWeightDivisor = 1'000'000;

// --- The till ---
inline constexpr FigureField kFactor{
    "factor", "Cantidad", {K::kQuantity, kMaxFactor, false, kFactorDecimals}};
inline constexpr FigureField kOpeningCash{
    "opening_cash", "Efectivo inicial (fondo)", {K::kPesos, checkout::kMaxDrawerCash.Pesos()}};
inline constexpr FigureField kClosingCash{
    "closing_cash", "Efectivo en caja", {K::kPesos, checkout::kMaxDrawerCash.Pesos()}};
// Each method's declared figure ("payment_declared_<method>", labelled "Declarado <method>"):
// what the drawer could hold, either way (old or restored sales can leave a figure below 0).
inline constexpr FigureRule kDeclaredRule{K::kPesos, checkout::kMaxDrawerCash.Pesos(), true};
inline constexpr FigureField kDiscountPesos{
    "discount_value", "Valor", {K::kPesos, checkout::kMaxSaleTotal.Pesos()}};
inline constexpr FigureField kDiscountPercent{"discount_value", "Valor", {K::kPercent, 100}};

// --- Products, stock, categories, payment methods ---
// The rate is kept in hundredths of a percent: the reading of "19" with two places is 1900.
inline constexpr FigureField kProductTaxRate{
    "tax_rate", "Tasa IVA", {K::kPercent, checkout::kMaxTaxRate / 100, false, 2}};
inline constexpr FigureField kProductStock{
    "stock", "Stock inicial", {K::kCount, checkout::kMaxHeldUnits}};
inline constexpr FigureField kProductSortOrder{
    "sort_order", "Orden general", {K::kWhole, kMaxSortOrder, true}};
inline constexpr FigureField kProductCategorySortOrder{
    "category_sort_order", "Orden en categoría", {K::kWhole, kMaxSortOrder, true}};
inline constexpr FigureField kProductBaseBars{
    "base_bar_qty", "Barras base", {K::kQuantity, kMaxBaseBars, false, 1}};
inline constexpr FigureField kStockQuantity{
    "quantity", "Cantidad", {K::kCount, checkout::kMaxHeldUnits, true}};
inline constexpr FigureField kCategorySortOrder{
    "sort_order", "Orden", {K::kWhole, kMaxSortOrder, true}};
inline constexpr FigureField kPaymentMethodSortOrder{
    "sort_order", "Orden", {K::kWhole, kMaxSortOrder, true}};

// --- Promotions ---
// The value is a percentage or, for the types priced in money, the hundredths the page writes
// from the pesos typed.
inline constexpr FigureField kPromotionPercent{"value", "Descuento (%)", {K::kPercent, 100}};
inline constexpr FigureField kPromotionAmount{
    "value", "Monto", {K::kWhole, checkout::kMaxSaleTotal.Value()}};
inline constexpr FigureField kPromotionBuyQuantity{
    "buy_quantity", "Cantidad a comprar", {K::kCount, checkout::kMaxLineQuantity}};
inline constexpr FigureField kPromotionGetQuantity{
    "get_quantity", "Cantidad con descuento", {K::kCount, checkout::kMaxLineQuantity}};
inline constexpr FigureField kPromotionPriority{
    "priority", "Prioridad", {K::kWhole, checkout::kMaxPromotionPriority, true}};
inline constexpr FigureField kPromotionUsageLimit{
    "usage_limit", "Límite de usos", {K::kWhole, checkout::kMaxPromotionUses}};
inline constexpr FigureField kPromotionUsageLimitPerCustomer{
    "usage_limit_per_customer", "Límite por cliente", {K::kWhole, checkout::kMaxPromotionUses}};

// --- Settings and folios ---
inline constexpr FigureField kScaleTotalLength{
    "scale_total_length", "Largo total", {K::kWhole, kMaxScaleCodeLength}};
inline constexpr FigureField kScalePluStart{
    "scale_plu_start", "Inicio PLU", {K::kWhole, kMaxScaleCodeLength}};
inline constexpr FigureField kScalePluLength{
    "scale_plu_length", "Largo PLU", {K::kWhole, kMaxScaleCodeLength}};
inline constexpr FigureField kScaleWeightStart{
    "scale_weight_start", "Inicio peso", {K::kWhole, kMaxScaleCodeLength}};
inline constexpr FigureField kScaleWeightLength{
    "scale_weight_length", "Largo peso", {K::kWhole, kMaxScaleCodeLength}};
inline constexpr FigureField kScaleWeightDivisor{
    "scale_weight_divisor", "Divisor de peso", {K::kWhole, kMaxScaleWeightDivisor}};
inline constexpr FigureField kDteTipo{"dte_tipo", "Tipo de documento", {K::kWhole, 999}};
inline constexpr FigureField kDteResNro{
    "dte_res_nro", "Resolución número", {K::kWhole, 999'999'999}};
inline constexpr FigureField kFolioInicial{
    "folio_inicial", "Folio inicial", {K::kWhole, folio::kMaxFolio}};
inline constexpr FigureField kFolioFinal{
    "folio_final", "Folio final", {K::kWhole, folio::kMaxFolio}};
inline constexpr FigureField kFolioActual{
    "folio_actual", "Folio actual", {K::kWhole, folio::kMaxFolio}};
inline constexpr FigureField kFolioAlertPct{
    "alerta_folios_pct", "Alerta de folios", {K::kPercent, 100}};

// --- Terminals and the ERP ---
inline constexpr FigureField kTerminalTestAmount{
    "amount", "Monto CLP", {K::kPesos, checkout::kMaxSaleTotal.Pesos()}};

// The ERP's sales settings: its branch number, the VAT factor it multiplies by (1,19) and the
// seconds one request may take.
inline constexpr FigureField kSAPBranch{"sales_bpl_id", "BPL / Sucursal", {K::kWhole, 999'999'999}};
inline constexpr FigureField kSAPVatFactor{
    "sales_vat_rate", "Factor IVA", {K::kQuantity, 10, false, 4}};
inline constexpr FigureField kSAPTimeout{
    "sales_timeout_seconds", "Timeout por solicitud", {K::kWhole, 3'600}};

// --- Counts, synchronisation, updates, the AI model ---
inline constexpr FigureField kCountTemplatePosition{
    "position", "Orden", {K::kWhole, kMaxSortOrder}};
// A day between pushes to the centre, a year between update checks, the model test's budget.
inline constexpr FigureField kCloudSyncInterval{
    "cloud_sync_interval", "Intervalo (segundos)", {K::kWhole, 86'400}};
inline constexpr FigureField kUpdateCheckHours{
    "check_interval_hours", "Intervalo (horas)", {K::kWhole, 8'760}};
inline constexpr FigureField kModelMaxTokens{"max_tokens", "Max tokens", {K::kWhole, 4'096}};

}  // namespace pos::screen::fields
