/*
 * Builds the two prompts and cleans the model's SQL reply, all as plain string work without state.
 * The rules in the prompts are requests and enforce nothing; AIQueryService passes whatever
 * ExtractSQL returns to RunReadOnlyQuery.
 */
#include "service/aiquery/prompts.h"

#include <algorithm>

#include "base/text.h"

namespace pos::service {

std::string BuildSQLGenPrompt(std::string_view schema, std::string_view question) {
  std::string p;
  p += "Eres un asistente que traduce preguntas en español a UNA sola consulta SQL de SOLO "
       "LECTURA para SQLite.\n\n";
  p += "Reglas estrictas:\n";
  p += "- Devuelve SOLO la sentencia SQL, sin explicaciones, sin markdown y sin bloques de "
       "código ```.\n";
  p += "- Debe ser una única sentencia SELECT (o WITH ... SELECT). Prohibido "
       "INSERT/UPDATE/DELETE/DROP/ALTER/CREATE/PRAGMA/ATTACH.\n";
  p += "- Usa solo las tablas y columnas listadas abajo. Las tablas con prefijo 'tx.' están en la "
       "base transaccional adjunta (ventas, turnos, pagos); las demás son datos maestros.\n";
  // An amount stored as 12345 is 123.45 pesos. The divisor is 100.0 because SQLite's integer
  // division would drop the cents.
  p += "- Los montos (subtotal, total, price, amount y similares) están en CENTAVOS enteros: "
       "divide por 100.0 para obtener pesos.\n";
  p += "- Incluye siempre un LIMIT razonable cuando la consulta pueda devolver muchas filas.\n\n";
  p += "Esquema disponible (tabla(columnas)):\n";
  p += schema;
  p += "\nPregunta: ";
  p += question;
  p += "\n\nSQL:";
  return p;
}

std::string BuildAnswerPrompt(std::string_view question, const domain::QueryResult& result) {
  std::string p;
  p += "Responde la pregunta del usuario en español, de forma breve y clara, usando SOLO los "
       "datos de la tabla de resultados.\n";
  p += "Si la tabla está vacía, dilo. No inventes datos. Formatea los montos como pesos cuando "
       "corresponda.\n\n";
  p += "Pregunta: ";
  p += question;
  p += "\n\n";
  p += "Columnas: " + text::Join(result.columns, " | ") + "\n";
  // The 50 in this text is typed by hand and has to change together with kAnswerPromptRows.
  p += "Resultados (máx 50 filas mostradas):\n";
  size_t shown = std::min(result.rows.size(), kAnswerPromptRows);
  for (size_t i = 0; i < shown; ++i) p += text::Join(result.rows[i], " | ") + "\n";
  // The note appears when the query runner cut the result or when this prompt does: 50 complete
  // rows get none, 51 rows show 50 and the note.
  if (result.truncated || result.rows.size() > kAnswerPromptRows) {
    p += "(resultados truncados)\n";
  }
  p += "\nRespuesta:";
  return p;
}

std::string ExtractSQL(std::string_view reply) {
  std::string s = text::Trim(reply);
  if (size_t fence = s.find("```"); fence != std::string::npos) {
    s = s.substr(fence + 3);
    if (size_t nl = s.find('\n'); nl != std::string::npos) {
      std::string_view first = text::TrimSpace(std::string_view(s).substr(0, nl));
      // A first line without inner spaces is taken as a language tag: in "```sql\nSELECT 1\n```"
      // the "sql" line goes and "SELECT 1" stays. In "```SELECT 1" the first line has a space and
      // is kept.
      if (first.empty() || first.find_first_of(" \t") == std::string_view::npos) {
        s = s.substr(nl + 1);
      }
    }
    if (size_t end = s.find("```"); end != std::string::npos) s = s.substr(0, end);
    s = text::Trim(s);
  }
  std::string lower = text::AsciiLower(s);
  // npos is the largest size_t, so min picks the word that was found, or the earlier of two.
  // "Aquí: SELECT 1" is cut down to "SELECT 1".
  size_t at = std::min(lower.find("select"), lower.find("with"));
  if (at != std::string::npos && at > 0) s = s.substr(at);
  return text::Trim(s);
}

}  // namespace pos::service
