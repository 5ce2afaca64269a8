// What a person reads of a failed exchange: the common statuses in Spanish, and the client's
// failures by kind, never its transfer library's words.
#include "platform/httpclient/failure_words.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/fake_http_server.h"
#include "platform/httpclient/httpclient.h"

namespace pos::httpclient {
namespace {

using namespace std::chrono_literals;

TEST(StatusWordsTest, CommonStatusesHaveTheirWordsOthersTheirNumber) {
  const std::pair<int, const char*> cases[] = {
      {400, "El servidor respondió 400 (solicitud incorrecta)"},
      {401, "El servidor respondió 401 (no autorizado)"},
      {403, "El servidor respondió 403 (acceso prohibido)"},
      {404, "El servidor respondió 404 (no encontrado)"},
      {408, "El servidor respondió 408 (se agotó el tiempo de la solicitud)"},
      {429, "El servidor respondió 429 (demasiadas solicitudes)"},
      {500, "El servidor respondió 500 (error interno del servidor)"},
      {502, "El servidor respondió 502 (puerta de enlace incorrecta)"},
      {503, "El servidor respondió 503 (servicio no disponible)"},
      {504, "El servidor respondió 504 (la puerta de enlace no respondió a tiempo)"},
      {418, "El servidor respondió 418"},
      {302, "El servidor respondió 302"},
      {599, "El servidor respondió 599"},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(StatusWords(status), words) << status;
}

TEST(FailureWordsTest, EachKindOfFailureHasItsWords) {
  const struct {
    const char* name;
    Error err;
    const char* words;
  } cases[] = {
      {"refused", Error("GET http://x/: no se pudo conectar", ErrCouldNotConnect()),
       "No se pudo conectar con el servidor (no está escuchando o no se alcanza)"},
      {"unknown host", Error("GET http://x/: no se encontró", ErrHostNotFound()),
       "No se encontró el servidor por su nombre"},
      {"timeout", Error("GET http://x/: sin respuesta en 30 s", ErrTimeout()),
       "El servidor no respondió a tiempo"},
      {"wrapped timeout", Error::Wrap("descargando", Error("GET http://x/: t", ErrTimeout())),
       "El servidor no respondió a tiempo"},
      {"bad address", Error("GET x: la dirección no es válida", ErrBadURL()),
       "La dirección no es válida (se esperaba http:// o https://)"},
      {"redirect loop", Error(ErrTooManyRedirects()), "El servidor redirigió demasiadas veces"},
      {"too large", Error("GET http://x/: la respuesta supera", ErrBodyTooLarge()),
       "La respuesta del servidor es demasiado grande"},
      {"other reason",
       Error("GET https://x/: falló la conexión segura", Error("falló la conexión segura")),
       "Falló la conexión segura"},
      {"not the client's", Error("la URL debe incluir host"), "la URL debe incluir host"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureWords(c.err), c.words) << c.name;
}

// The real client's failures carry the kinds the words are chosen by.
TEST(FailureWordsTest, TheClientsOwnFailuresAreWorded) {
  std::atomic<bool> release{false};
  fakes::FakeHttpServer slow;
  slow.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(slow.Start());
  fakes::FakeHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string nobody = closed.BaseURL() + "/x";
  closed.Stop();

  Client c;
  auto refused = c.Do(Request{.url = nobody});
  ASSERT_FALSE(refused);
  EXPECT_EQ(FailureWords(refused.error()),
            "No se pudo conectar con el servidor (no está escuchando o no se alcanza)");
  auto late = c.Do(Request{.url = slow.BaseURL() + "/slow", .timeout = 200ms});
  release = true;
  ASSERT_FALSE(late);
  EXPECT_EQ(FailureWords(late.error()), "El servidor no respondió a tiempo");
  auto bad = c.Do(Request{.url = "nada://127.0.0.1/"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(FailureWords(bad.error()),
            "La dirección no es válida (se esperaba http:// o https://)");
}

}  // namespace
}  // namespace pos::httpclient
