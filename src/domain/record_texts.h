#pragma once
// Every text the till or the central server keeps, with its kind (base/text_kinds.h), and the
// rule each door that brings one in applies: every TEXT column of both databases, every text of
// setup.json, sap.json, caf.json and asistente.json, and every text member of a sale's envelope
// as the central server receives it (the sale inside it is the columns of its tables). The
// console's forms, the till's forms, the settings, the files (the dumps, the catalogue import and
// pull, the restores, the safety copies, the earlier installation's file, the promotions file)
// and the central server all read a text by the kind this table gives it.
//
// A name (of a product, category, customer, promotion, count template, payment method, modifier
// or add-on) is stored in its normal form (composed, blanks folded and trimmed). A name that is
// copied into a sale (a line's product name) is a one-line text there: a sale keeps what was
// sold as it was written.
//
// Refusals are Spanish and lower case, each caused by ErrRefused, worded by the kind
// (text::KindRefusal) after the text's own words: "el nombre tiene caracteres no permitidos",
// "el nombre no puede quedar en blanco", "el nombre supera el máximo de 120 caracteres", "la
// nota supera el máximo de 2.000 caracteres", "el SKU solo admite letras sin tilde, dígitos,
// «-», «_» y «.»". A door puts its own words in front ("restaurando products: fila 3, columna
// name: ").
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/id.h"
#include "base/text_kinds.h"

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

using TextKind = text::TextKind;

struct TextColumn {
  TextKind kind = TextKind::kLine;
  std::string_view word;  // how a refusal names it: "el nombre", "la nota", "el SKU"
  bool optional = false;  // a name that may be empty (no customer named, a seeded company)
};

// A text of one of the files or of the envelope: `file` is "setup.json", "sap.json",
// "caf.json", "asistente.json" or "sync" (the envelope); `path` its members joined by "." with
// "[]" for each element of a list ("notify.email_recipients[]", "assistants[].steps[].title").
struct TextMember {
  std::string_view file;
  std::string_view path;
  TextColumn text;
};

// The kind of `table`.`column`, or null for a column the table does not list.
const TextColumn* FindTextColumn(std::string_view table, std::string_view column);
// The same, a column the table does not list read as a one-line text.
TextColumn TextColumnOf(std::string_view table, std::string_view column);

// Every text member of the files and of the envelope.
std::span<const TextMember> TextMembers();
const TextColumn* FindTextMember(std::string_view file, std::string_view path);
// The member's kind; a member the table does not list is read as a one-line text.
TextColumn TextMemberOf(std::string_view file, std::string_view path);

// The text as a text of `kind` stores it, or why it cannot be one, in the words of `kind.word`.
Result<std::string> CheckedText(const TextColumn& kind, std::string_view text);

// The text as the column stores it (a name in its normal form, any other text composed), or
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
