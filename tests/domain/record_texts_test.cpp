/*
 * Checks the rules that texts must meet before they are stored. StoredText takes a table, a column
 * and a text, and gives back either the form to store or a refusal with a Spanish message for the
 * user. The column decides the treatment: names are normalised, free texts and copied names are
 * kept as written, codes are held to an alphabet, and documents are limited by bytes.
 * NormalizeTexts applies such rules to a whole record.
 */
#include "domain/record_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/catalog.h"
#include "domain/errors.h"

namespace pos::domain {
namespace {

// Some literals are split because an escape would swallow what follows: after \xba the letters c
// and a would be read as hex digits, and \0 followed by 01 as one octal escape. The barcode also
// passes its length, 5, since the string would otherwise end at the NUL.
TEST(RecordTexts, EachColumnByItsKind) {
  struct Case {
    const char* table;
    const char* column;
    std::string text;
    std::string stored;  // empty: refused with `refusal`
    std::string refusal;
  } cases[] = {
      // Names: composed, blanks folded and trimmed; nothing else.
      {"products", "name", " Cafe\xcc\x81\t con  leche ", "Caf\xc3\xa9 con leche", ""},
      {"modifier_options", "name", "Doble\xe2\x80\x8b", "",
       "el nombre tiene caracteres no permitidos"},
      {"payment_methods", "label", "\xc2\xa0 ", "", "el nombre no puede quedar en blanco"},
      {"addons", "name", std::string(121, 'a'), "", "el nombre supera el máximo de 120 caracteres"},
      {"recipe_items", "name", std::string(1 << 20, 'a'), "",
       "el nombre supera el máximo de 120 caracteres"},
      // A name copied into a sale is what was sold, kept as written.
      {"sale_items", "product_name", "  Caf\xc3\xa9  ", "  Caf\xc3\xa9  ", ""},
      // Free texts: characters counted, not bytes; no invalid UTF-8 nor control characters.
      {"sales", "notes", std::string(1000, '\xc3'), "", "la nota tiene caracteres no permitidos"},
      {"sales", "notes",
       "Sin az\xc3\xba"
       "car\nretira a las 5",
       "", ""},
      {"payments", "reference", "AUT\x1bp", "", "la referencia tiene caracteres no permitidos"},
      // Codes and contact fields by their alphabets.
      {"products", "sku", "../x", "",
       "el SKU solo admite letras sin tilde, dígitos, «-», «_» y «.»"},
      {"products", "barcode",
       std::string("78\0"
                   "01",
                   5),
       "", "el código de barras tiene caracteres no permitidos"},
      {"customers", "tax_id", "76.123.456-K", "", ""},
      {"customers", "email", "ana.tienda.cl", "",
       "el correo no es una dirección de correo (nombre@dominio)"},
      {"customers", "phone", "+56 9 1234 5678", "", ""},
      {"payment_methods", "code", std::string(65, 'c'), "",
       "el código supera el máximo de 64 caracteres"},
      // A name that may be empty: no customer named.
      {"sales", "customer_name", "", "", ""},
      {"sales", "customer_name", "\xe2\xa0\x80", "",
       "el nombre del cliente tiene caracteres no permitidos"},
      {"payments", "reference", std::string(2001, 'r'), "",
       "la referencia supera el máximo de 2.000 caracteres"},
      {"stock_history", "notes",
       [] {
         // Each ñ takes two bytes in UTF-8, so this text has 4000 bytes but only 2000 characters
         // and is accepted.
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "\xc3\xb1";
         return s;
       }(),
       "", ""},
      {"shifts", "id", std::string(2001, 'i'), "", "el id supera el máximo de 64 caracteres"},
      // Documents: bytes.
      {"outbox_events", "payload", std::string(kMaxDocumentTextBytes, '{'), "", ""},
      {"outbox_events", "payload", std::string(kMaxDocumentTextBytes + 1, '{'), "",
       "el documento supera el máximo de 2 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    auto stored = StoredText(c.table, c.column, c.text);
    // The refusal text decides which outcome is expected, so a refused case must have one; an
    // empty stored field alone does not mean refusal.
    if (!c.refusal.empty()) {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error().Message(), c.refusal);
      // The error must also match ErrRefused, so that callers can recognise a refusal without
      // comparing messages.
      EXPECT_TRUE(stored.error().Is(ErrRefused()));
      continue;
    }
    ASSERT_TRUE(stored) << stored.error().Message();
    // With both fields empty, the text must come back unchanged, as with the phone number or the
    // empty customer name.
    EXPECT_EQ(*stored, c.stored.empty() ? c.text : c.stored);
  }
}

TEST(RecordTexts, ARecordIsStoredInItsNormalFormOrNotAtAll) {
  Product p;
  p.name = "Helado  de  fresa ";
  p.description = "Con trozos";
  // The record is changed in place: the name loses its double and trailing blanks, while the
  // description is already in its stored form.
  ASSERT_TRUE(NormalizeTexts(p));
  EXPECT_EQ(p.name, "Helado de fresa");
  EXPECT_EQ(p.description, "Con trozos");

  Product bad = p;
  // One character over the limit of 2000 in a single field is enough to refuse the whole record,
  // even though its name is valid.
  bad.description = std::string(2001, 'd');
  auto refused = NormalizeTexts(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "la descripción supera el máximo de 2.000 caracteres");
}

}  // namespace
}  // namespace pos::domain
