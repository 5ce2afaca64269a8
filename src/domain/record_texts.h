#pragma once
// What every text of the stored records may hold, the same at every door that brings one in: the
// console's forms, the catalogue import and pull, the restores, the safety copies put back and
// the earlier installation's file.
//
// A name (of a product, category, customer, promotion, count template, payment method, modifier
// or add-on) is read by the name rule (base/names.h): stored in its normal form (composed,
// blanks folded and trimmed), never blank, without control, format or invisible characters nor
// invalid UTF-8, at most kMaxNameLength characters. Any other text (notes, references,
// descriptions, codes, ids) is at most kMaxFreeTextLength characters; the few columns that hold
// a whole document (a sale as sent to the centre, a promotion's product list) at most
// kMaxDocumentTextBytes. A name that is copied into a sale (a line's product name) is a free
// text there: a sale keeps what was sold as it was written.
//
// Refusals are Spanish and lower case, each caused by ErrRefused: "el nombre tiene caracteres no
// permitidos", "el nombre no puede quedar en blanco", "el nombre supera el máximo de 120
// caracteres", "la nota supera el máximo de 2.000 caracteres". A door puts its own words in
// front ("restaurando products: fila 3, columna name: ").
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/id.h"

namespace pos::domain {

struct Product;
struct Category;
struct Customer;
struct PaymentMethodInfo;
struct Promotion;

inline constexpr size_t kMaxNameLength = 120;
// Identifiers a person writes (the company, branch and till of setup.json), as long as the
// central server takes.
inline constexpr size_t kMaxIdLength = pos::kMaxIdLength;
inline constexpr size_t kMaxFreeTextLength = 2000;
inline constexpr size_t kMaxDocumentTextBytes = size_t{2} << 20;

enum class TextKind { kName, kFree, kDocument };

struct TextColumn {
  TextKind kind = TextKind::kFree;
  std::string_view word;  // how a refusal names it: "el nombre", "la nota", "el texto"
};

// The kind of text `table`.`column` holds; a column the rules do not name is free text.
TextColumn TextColumnOf(std::string_view table, std::string_view column);

// The text as the column stores it (a name in its normal form, any other text as it is), or
// why the column cannot take it.
Result<std::string> StoredText(std::string_view table, std::string_view column,
                               std::string_view text);

// A name of at most `max_chars` characters, in its normal form, refused in the words of `word`
// ("el nombre", "el identificador").
Result<std::string> NormalRecordName(std::string_view text, std::string_view word,
                                     size_t max_chars = kMaxNameLength);

// Every text of the record as its table stores it, the names rewritten in their normal form.
Status NormalizeTexts(Product& product);
Status NormalizeTexts(Category& category);
Status NormalizeTexts(Customer& customer);
Status NormalizeTexts(PaymentMethodInfo& method);
Status NormalizeTexts(Promotion& promotion);

}  // namespace pos::domain
