/*
 * Words the cashier's notice about lines that left the cart, agreeing in number with the names and
 * ending in the new total.
 */
#include "handler/till/pos/removed_lines_notice.h"

#include "handler/common/view/funcs.h"

namespace pos::handler {

std::string RemovedLinesNotice(const std::vector<std::string>& names, money::Amount total,
                               const std::vector<std::string>& promotions) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // Three names give "A", "B" y "C": only the last separator is the conjunction, and a single
    // name gets none.
    if (i > 0) list += i + 1 == names.size() ? " y " : ", ";
    list += "\"" + names[i] + "\"";
  }
  const bool one = names.size() == 1;
  std::string text = std::string(one ? "Se quitó" : "Se quitaron") + " del carrito " + list +
                     (one ? " (ya no está en el catálogo)" : " (ya no están en el catálogo)");
  for (const std::string& p : promotions) text += ", la " + p;
  return text + ": el total es ahora " + view::MoneyFmt(total);
}

}  // namespace pos::handler
