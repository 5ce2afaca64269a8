/*
 * Turns a failed exchange into one Spanish sentence for a person: a status code through a table of
 * known ones, an Error by its kind or, failing that, by the text at the end of its cause chain.
 */
#include "platform/httpclient/failure_words.h"

#include <fmt/format.h>

#include <utility>

#include "platform/httpclient/httpclient.h"

namespace pos::httpclient {

std::string StatusWords(int status) {
  static constexpr std::pair<int, const char*> kWords[] = {
      {400, "solicitud incorrecta"},
      {401, "no autorizado"},
      {403, "acceso prohibido"},
      {404, "no encontrado"},
      {408, "se agotó el tiempo de la solicitud"},
      {429, "demasiadas solicitudes"},
      {500, "error interno del servidor"},
      {502, "puerta de enlace incorrecta"},
      {503, "servicio no disponible"},
      {504, "la puerta de enlace no respondió a tiempo"},
  };
  for (const auto& [code, words] : kWords) {
    if (code == status) return fmt::format("El servidor respondió {} ({})", status, words);
  }
  return fmt::format("El servidor respondió {}", status);
}

std::string FailureWords(const Error& err) {
  // Tried in order with Is, which lets a wrapped error match by the sentinel the client gives it
  // as cause.
  const std::pair<const Error*, const char*> kinds[] = {
      {&ErrCouldNotConnect(),
       "No se pudo conectar con el servidor (no está escuchando o no se alcanza)"},
      {&ErrHostNotFound(), "No se encontró el servidor por su nombre"},
      {&ErrTimeout(), "El servidor no respondió a tiempo"},
      {&ErrCanceled(), "Se interrumpió la conexión antes de la respuesta"},
      {&ErrBadURL(), "La dirección no es válida (se esperaba http:// o https://)"},
      {&ErrTooManyRedirects(), "El servidor redirigió demasiadas veces"},
      {&ErrBodyTooLarge(), "La respuesta del servidor es demasiado grande"},
      {&ErrStalled(), "El servidor dejó de enviar datos"},
  };
  for (const auto& [kind, words] : kinds) {
    if (err.Is(*kind)) return words;
  }
  // The client's other failures carry their reason, already in Spanish, as the last cause;
  // the address and method in front of it are for the log.
  if (!err.HasCause()) return err.Message();
  // An error reading "GET address: reason" has the bare reason as its cause, so the walk ends on
  // text without the address.
  Error last = err.Cause();
  while (last.HasCause()) last = last.Cause();
  std::string words = last.Message();
  // Raises a plain a to z: "la conexión" becomes "La conexión". An accented first letter is
  // several UTF-8 bytes and stays as it is.
  if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = char(words[0] - 'a' + 'A');
  return words;
}

}  // namespace pos::httpclient
