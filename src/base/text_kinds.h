#pragma once
// The kinds of text the till and the central server keep, each held to one rule wherever it
// comes in (a form, a file, a peer). Every kind's text is valid UTF-8, stored composed (NFC) and
// holds no control, format or invisible character; then:
//
// - name: the name rule (names.h): blanks folded, never blank, nothing blank-looking; 120.
// - till id: the company, branch and till ids of setup.json, by the name rule; 64.
// - user name: a user's login name, by the name rule; 80 (domain/user_names.h adds its own).
// - id: a record's id, ASCII letters, digits, "-" and "_", as NewID makes them; 64.
// - code: SKU, barcode, a payment method's or promotion's code, a payment terminal's name:
//   ASCII letters, digits, "-", "_" and "."; 64.
// - tax id: ASCII letters, digits, "." and "-" (a RUT: 76.123.456-K); 20.
// - e-mail: no blanks, one "@" with text on both sides; 254.
// - phone: digits, blanks and "+ - ( ) ."; 30.
// - free text: notes and descriptions; the one kind that keeps line breaks and tabs; 2.000.
// - reference: a payment's reference, one line; 2.000.
// - line: any other one-line text (states, types, dates, colours, icons, addresses, printer
//   names, service addresses, keys, copies of names kept in a sale); 2.000.
// - printer command: the bytes sent to the printer, kept as hexadecimal text ("1B 70 00 19 FA",
//   "0x1B0x70"), so that the stored text never holds a control byte; at most 64 bytes.
// - document: a whole JSON document the system writes (a sale as sent, a list of ids); only its
//   size is bound, 2 MB.
//
// An empty text is no text: every kind but a name takes it (a door that needs one says so).
// Bounds count characters of the composed text (bytes of a document).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pos::text {

enum class TextKind {
  kName,
  kTillId,
  kUserName,
  kId,
  kCode,
  kTaxId,
  kEmail,
  kPhone,
  kFree,
  kReference,
  kLine,
  kPrinterCommand,
  kDocument,
};

// Why a text is not one of its kind.
enum class KindFault {
  kCharacters,  // invalid UTF-8, a control, format, invisible or (names) blank-looking character
  kBlank,       // a name of blanks only
  kTooLong,
  kAlphabet,  // a character outside the kind's alphabet (ids, codes, tax ids, phones)
  kForm,      // an e-mail without its "@", a printer command that is no hexadecimal bytes
};

// The kind's bound: characters, or bytes for a document.
size_t MaxLength(TextKind kind);

// The kind's Spanish word in the table's listings ("nombre", "código", ...).
std::string_view KindWord(TextKind kind);

// The text as its kind stores it (a name in its normal form, any other text composed), or why
// it is not one of its kind.
std::expected<std::string, KindFault> CheckKind(TextKind kind, std::string_view s);

// The one wording of a refusal, after the field's own words ("el código", "la referencia"):
// "el código tiene caracteres no permitidos", "el nombre no puede quedar en blanco", "el código
// supera el máximo de 64 caracteres", "el código solo admite letras sin tilde, dígitos, «-», «_»
// y «.»", "el correo no es una dirección de correo (nombre@dominio)".
std::string KindRefusal(TextKind kind, KindFault fault, std::string_view field);

// Whether `c` is one of an id's characters: ASCII letters, digits, "-" and "_".
bool IsIdChar(unsigned char c);

// The bytes a printer command's hexadecimal text stands for: blanks and every "0x"/"0X"
// removed, then pairs of hexadecimal digits (either case). Errors: "longitud impar en secuencia
// hex: %q", or "encoding/hex: invalid byte: U+002D '-'" naming the first character that is no
// digit.
Result<std::string> ReadHexCommand(std::string_view s);

}  // namespace pos::text
