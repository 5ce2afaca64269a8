#include "handler/reports/conteo/quantities.h"

#include <charconv>
#include <cmath>
#include <set>

#include "base/text.h"
#include "notify/messages.h"

namespace pos::handler {

namespace {

constexpr std::string_view kFieldPrefix = "qty_";

// The names of the urlencoded pairs of `text`, in the order they appear.
void AppendNamesInOrder(std::string_view text, std::vector<std::string>& out) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    std::string_view name = pair.substr(0, pair.find('='));
    if (auto decoded = server::Unescape(name, true)) out.push_back(std::move(*decoded));
  }
}

// The field names in sending order: the body's (when it is urlencoded), then the query's. Names
// of a multipart body, whose order the request does not keep, follow in name order.
std::vector<std::string> FieldNamesInOrder(const server::Request& r) {
  std::vector<std::string> names;
  if (r.files.empty() && !r.form.empty()) AppendNamesInOrder(r.body, names);
  for (const auto& [k, v] : r.form) names.push_back(k);
  AppendNamesInOrder(r.raw_query, names);
  return names;
}

}  // namespace

std::optional<double> ParseQuantity(std::string_view s) {
  // Only digits and one comma: no sign, exponent, blank or word reaches the number reader.
  size_t commas = 0;
  size_t digits = 0;
  for (char c : s) {
    if (c == ',') {
      ++commas;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (commas > 1 || digits == 0) return std::nullopt;
  std::string text(s);
  for (char& c : text)
    if (c == ',') c = '.';
  if (text.front() == '.') text.insert(text.begin(), '0');
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

std::variant<service::CountQuantities, InvalidQuantity> ParseQuantities(const server::Request& r) {
  service::CountQuantities out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& name : FieldNamesInOrder(r)) {
    if (!name.starts_with(kFieldPrefix) || !seen.insert(name).second) continue;
    std::string value = text::Trim(r.FormValue(name));
    std::string product = name.substr(kFieldPrefix.size());
    if (value.empty()) {
      out[product] = 0;
      continue;
    }
    auto qty = ParseQuantity(value);
    if (!qty) return InvalidQuantity{value};
    out[product] = *qty;
  }
  return out;
}

std::string QuantityErrorQuery(std::string_view value) {
  if (value.find('.') != std::string_view::npos)
    return "use+coma+como+separador+decimal+(ej.+3,2),+no+punto";
  return "cantidad+invalida+'" + server::QueryEscape(value) + "'";
}

std::string QuantityErrorText(std::string_view value) {
  if (value.find('.') != std::string_view::npos)
    return "use coma como separador decimal (ej. 3,2), no punto";
  return "cantidad inválida";
}

std::string FormatQtyComma(double qty) {
  std::string s = notify::FormatQty(qty);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace pos::handler
