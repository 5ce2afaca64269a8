#pragma once
// The text vocabularies of the records. Each enumeration is a text value so that a stored value
// outside the vocabulary survives a read and a write unchanged.
#include <string>
#include <string_view>

namespace pos::domain {

// Payment-method codes; administrators may create more in the payment-method table.
using PaymentMethod = std::string;
inline constexpr std::string_view kPaymentMethodCash = "cash";
inline constexpr std::string_view kPaymentMethodDebit = "debit";
inline constexpr std::string_view kPaymentMethodCredit = "credit";
inline constexpr std::string_view kPaymentMethodMercadoPagoQR = "mercadopago_qr";
inline constexpr std::string_view kPaymentMethodOther = "other";

// The terminal that takes a payment; empty for none (recorded as typed).
using PaymentTerminal = std::string;
inline constexpr std::string_view kPaymentTerminalNone = "";
inline constexpr std::string_view kPaymentTerminalTransbank = "transbank";
inline constexpr std::string_view kPaymentTerminalMPago = "mpago";
inline constexpr std::string_view kPaymentTerminalMPagoQR = "mpago_qr";

using ProductType = std::string;
inline constexpr std::string_view kProductTypeSimple = "simple";
inline constexpr std::string_view kProductTypeConfigurable = "configurable";
inline constexpr std::string_view kProductTypeComposite = "composite";

// The role a category plays in composite products; empty for an ordinary category.
using CategoryRole = std::string;
inline constexpr std::string_view kCategoryRoleNone = "";
inline constexpr std::string_view kCategoryRoleCompositionBase = "composition_base";
inline constexpr std::string_view kCategoryRoleCompositionAddon = "composition_addon";

using SaleStatus = std::string;
inline constexpr std::string_view kSaleStatusOpen = "open";
inline constexpr std::string_view kSaleStatusCompleted = "completed";
inline constexpr std::string_view kSaleStatusVoided = "voided";

using ShiftStatus = std::string;
inline constexpr std::string_view kShiftStatusOpen = "open";
inline constexpr std::string_view kShiftStatusClosed = "closed";

using StockMovementType = std::string;
inline constexpr std::string_view kStockMovementInitial = "initial";
inline constexpr std::string_view kStockMovementSale = "sale";
inline constexpr std::string_view kStockMovementAdjustment = "adjustment";
inline constexpr std::string_view kStockMovementPurchase = "purchase";
inline constexpr std::string_view kStockMovementReturn = "return";

using PromotionType = std::string;
inline constexpr std::string_view kPromotionPercentage = "percentage";
inline constexpr std::string_view kPromotionFixedAmount = "fixed_amount";
inline constexpr std::string_view kPromotionBuyXGetY = "buy_x_get_y";
inline constexpr std::string_view kPromotionNForPrice = "n_for_price";
inline constexpr std::string_view kPromotionPackPrice = "pack_price";
inline constexpr std::string_view kPromotionSecondUnitPrice = "second_unit_price";
inline constexpr std::string_view kPromotionQuantityDiscount = "quantity_discount";
inline constexpr std::string_view kPromotionPromoCode = "promo_code";
inline constexpr std::string_view kPromotionPaymentMethod = "payment_method";
inline constexpr std::string_view kPromotionCustomer = "customer";
inline constexpr std::string_view kPromotionDayOfWeek = "day_of_week";
inline constexpr std::string_view kPromotionTimeRange = "time_range";

// Spanish label of a promotion type ("Descuento %", ...); any other value unchanged (exact,
// case-sensitive match).
std::string TypeLabel(std::string_view type);

// Plain text fields with a fixed vocabulary.
inline constexpr std::string_view kApplyModeManual = "manual";  // empty: automatic
inline constexpr std::string_view kAppliesToCart = "cart";
inline constexpr std::string_view kAppliesToItems = "items";
inline constexpr std::string_view kCountStatusDraft = "draft";
inline constexpr std::string_view kCountStatusCompleted = "completed";
inline constexpr std::string_view kSurchargeSizeSimple = "simple";
inline constexpr std::string_view kSurchargeSizeDoble = "doble";
inline constexpr std::string_view kSurchargeSizeTriple = "triple";
inline constexpr std::string_view kSurchargeSizeFactor = "factor";

// Outbox event types.
inline constexpr std::string_view kEventSaleCompleted = "sale_completed";
inline constexpr std::string_view kEventDTEEmitted = "dte_emitted";
inline constexpr std::string_view kEventDTEFailed = "dte_failed";
inline constexpr std::string_view kEventDNFGenerated = "dnf_generated";
inline constexpr std::string_view kEventSAPEmitted = "sap_emitted";
inline constexpr std::string_view kEventSAPFailed = "sap_failed";

// Stock movements caused by a sale carry this reference type.
inline constexpr std::string_view kReferenceTypeSale = "sale";

}  // namespace pos::domain
