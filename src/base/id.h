#pragma once
// Record identifiers: 16 random bytes as lower-case hex in groups of 8-4-4-4-12.
#include <cstddef>
#include <string>
#include <string_view>

namespace pos {

std::string NewID();

// The longest id a till writes and the central server takes: a till's own are 36 characters.
inline constexpr size_t kMaxIdLength = 64;

// An id of a row a till writes (a sale, its lines, add-ons and payments) and of an event it
// sends: an id of the id kind (text_kinds.h: 1 to kMaxIdLength ASCII letters, digits, "-" and
// "_", as every id NewID makes). Empty when `id` is one; otherwise the kind's Spanish refusal,
// lower case, with the id quoted (its start only, when it is long): "falta el id", "el id
// \"ev-é\" solo admite letras sin tilde, dígitos, «-» y «_»".
std::string RecordIdFault(std::string_view id);

// A till's own id (setup.json's terminal.id) as the central server takes it from the till's
// sending: a name (text::NormalName: valid UTF-8, nothing invisible, no control characters or
// line breaks), not blank, at most kMaxIdLength characters. The till asks it of itself at start,
// so that it never runs under a name the centre refuses. Empty when it is one; otherwise the
// reason, to follow the quoted id ("tiene caracteres no permitidos en su nombre").
std::string TerminalIdFault(std::string_view id);
// Fills `out` with `n` bytes from the system's cryptographic random source.
void RandomBytes(unsigned char* out, size_t n);

}  // namespace pos
