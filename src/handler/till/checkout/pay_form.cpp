#include "handler/till/checkout/pay_form.h"

#include "base/text.h"
#include "domain/payment_catalog.h"

namespace pos::handler {

std::optional<money::Amount> ParsePesos(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  int64_t pesos = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Checked before the step, so an over-long number never wraps.
    if (pesos > (kMaxPesos - (c - '0')) / 10) return std::nullopt;
    pesos = pesos * 10 + (c - '0');
  }
  if (negative && pesos != 0) return std::nullopt;
  return money::Amount(pesos * 100);
}

PayRows PaymentRowsFromForm(const server::Request& r) {
  PayRows out;
  const std::vector<std::string> methods = r.FormValues("payment_method");
  const std::vector<std::string> amounts = r.FormValues("payment_amount");
  const std::vector<std::string> references = r.FormValues("payment_reference");
  for (size_t i = 0; i < methods.size(); ++i) {
    if (i >= amounts.size()) {
      out.error = kInvalidPayFormMessage;
      return out;
    }
    auto amount = ParsePesos(amounts[i]);
    if (!amount) {
      out.error = kInvalidPayFormMessage;
      return out;
    }
    std::string reference = i < references.size() ? text::Trim(references[i]) : "";
    domain::PaymentMethodInfo info = domain::LookupPaymentMethod(methods[i]);
    if (info.requires_reference && reference.empty()) {
      out.error = "El medio de pago " + info.label + " requiere código de referencia.";
      return out;
    }
    out.rows.push_back(checkout::PaymentInput{methods[i], *amount, std::move(reference)});
  }
  return out;
}

namespace {

std::optional<std::string> BadEscape(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    auto hex = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) {
      std::string_view bad = text.substr(i, std::min<size_t>(3, text.size() - i));
      return "invalid URL escape \"" + std::string(bad) + "\"";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FormParseError(const server::Request& r) {
  if (auto bad = BadEscape(r.raw_query)) return bad;
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return std::nullopt;
  std::string type = text::AsciiLower(r.Header("Content-Type"));
  if (type.rfind("application/x-www-form-urlencoded", 0) != 0) return std::nullopt;
  return BadEscape(r.body);
}

}  // namespace pos::handler
