#pragma once
// The process-wide payment-method catalogue: method code -> entry. It starts with the built-in
// entries and is replaced from the payment-method table by the administration. Entries are
// copied in and out under a reader-writer lock, so no caller holds a reference into it.
#include <string>
#include <string_view>
#include <vector>

#include "domain/enums.h"
#include "domain/payments.h"

namespace pos::domain {

// "cash", "debit", "credit", "other": the catalogue's content at process start.
std::vector<PaymentMethodInfo> BuiltinPaymentMethods();
// The entry the QR payment module registers ("mercadopago_qr" on the "mpago_qr" terminal).
PaymentMethodInfo MercadoPagoQRPaymentMethod();

// Replaces the whole catalogue: each entry with a non-empty code under its code, a later one
// replacing an earlier one; empty codes are skipped. Built-ins survive only if listed.
void ResetPaymentMethodCatalog(const std::vector<PaymentMethodInfo>& entries);
// Puts one entry under its code; an empty code changes nothing.
void RegisterPaymentMethod(const PaymentMethodInfo& entry);

// The entry under exactly that code, active or not; for an unknown code an entry whose code
// is the code, whose label is the one the code had when a replacement dropped it (else the
// code) and whose other fields are empty (no terminal, not active).
PaymentMethodInfo LookupPaymentMethod(std::string_view code);
// Whether the code is in the catalogue (active or not) or was dropped from it by a replacement.
bool WasPaymentMethod(std::string_view code);
// What a payment with a method switched off or deleted since its form was drawn is told:
// "El medio de pago "Cheque" ya no está disponible: elija otro".
std::string MethodGoneMessage(std::string_view code);
// Active entries by sort order, then code in byte order.
std::vector<PaymentMethodInfo> PaymentMethods();
// The entries of PaymentMethods() with / without quick access, each from its own snapshot.
std::vector<PaymentMethodInfo> QuickPaymentMethods();
std::vector<PaymentMethodInfo> ExtraPaymentMethods();

// The terminal of the method's entry (empty for unknown codes).
PaymentTerminal PaymentMethodTerminal(std::string_view method);
bool UsesPaymentTerminal(std::string_view method);

}  // namespace pos::domain
