// The kinds of text, their rules and the table of every text the till and the central server
// keep: the shared cases run against each kind, and the table is held complete against the real
// schemas and the settings' and side files' JSON forms.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/json.h"
#include "base/text_kinds.h"
#include "config/assistants.h"
#include "config/config.h"
#include "config/config_json.h"
#include "domain/json.h"
#include "domain/outbox.h"
#include "domain/record_texts.h"
#include "platform/db/table_rows.h"
#include "support/migrated_databases.h"
#include "support/temp_dir.h"
#include "support/text_kind_cases.h"

namespace pos::domain {
namespace {

using text::KindFault;

TEST(TextKinds, EachKindTakesAndRefusesTheSharedCases) {
  std::set<TextKind> seen;
  for (const auto& c : testing::TextKindCases()) {
    SCOPED_TRACE(c.label);
    seen.insert(c.Kind());
    auto checked = text::CheckKind(c.Kind(), c.typed);
    if (c.stored) {
      ASSERT_TRUE(checked) << "refused";
      EXPECT_EQ(*checked, *c.stored);
    } else {
      ASSERT_FALSE(checked) << "taken as " << *checked;
      EXPECT_EQ(checked.error(), c.Fault());
    }
  }
  // Every kind a person types has cases (a till id is a name at another bound; a document is
  // only written by the system).
  for (TextKind kind : {TextKind::kName, TextKind::kId, TextKind::kCode, TextKind::kTaxId,
                        TextKind::kEmail, TextKind::kPhone, TextKind::kFree, TextKind::kReference,
                        TextKind::kLine, TextKind::kPrinterCommand}) {
    EXPECT_TRUE(seen.contains(kind)) << text::KindWord(kind);
  }
}

TEST(TextKinds, ARefusalNamesTheFieldAndTheFault) {
  struct Case {
    TextKind kind;
    KindFault fault;
    const char* field;
    const char* words;
  } cases[] = {
      {TextKind::kName, KindFault::kCharacters, "el nombre",
       "el nombre tiene caracteres no permitidos"},
      {TextKind::kName, KindFault::kBlank, "el nombre", "el nombre no puede quedar en blanco"},
      {TextKind::kName, KindFault::kTooLong, "el nombre",
       "el nombre supera el máximo de 120 caracteres"},
      {TextKind::kFree, KindFault::kTooLong, "la nota",
       "la nota supera el máximo de 2.000 caracteres"},
      {TextKind::kId, KindFault::kAlphabet, "el id",
       "el id solo admite letras sin tilde, dígitos, «-» y «_»"},
      {TextKind::kCode, KindFault::kAlphabet, "el SKU",
       "el SKU solo admite letras sin tilde, dígitos, «-», «_» y «.»"},
      {TextKind::kTaxId, KindFault::kTooLong, "el RUT", "el RUT supera el máximo de 20 caracteres"},
      {TextKind::kEmail, KindFault::kForm, "el correo",
       "el correo no es una dirección de correo (nombre@dominio)"},
      {TextKind::kPhone, KindFault::kAlphabet, "el teléfono",
       "el teléfono solo admite dígitos, espacios y «+», «-», «(», «)», «.»"},
      {TextKind::kPrinterCommand, KindFault::kForm, "el comando del cajón",
       "el comando del cajón debe ser de 1 a 64 bytes en hexadecimal separados por espacios (por "
       "ejemplo «1B 70 00 19 FA»)"},
      {TextKind::kDocument, KindFault::kTooLong, "el documento",
       "el documento supera el máximo de 2 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::KindRefusal(c.kind, c.fault, c.field), c.words);
}

TEST(TextKinds, APrinterCommandReadsAsTheBytesItStandsFor) {
  EXPECT_EQ(*text::ReadHexCommand("1B 70 00 19 FA"), std::string("\x1b\x70\x00\x19\xfa", 5));
  EXPECT_EQ(*text::ReadHexCommand("0x1B0x70"), "\x1b\x70");
  EXPECT_FALSE(text::ReadHexCommand("1B 7"));
  // What a printer is sent is the command's bytes; its stored text never holds one.
  EXPECT_FALSE(text::CheckKind(TextKind::kPrinterCommand, std::string("\x1b\x70\x00", 3)));
}

// Every TEXT column of both new databases, as the upgrade makes them, has its kind; and the table
// names no column the schemas lack.
TEST(TextTable, EveryTextColumnOfBothSchemasHasAKind) {
  testing::TempDir dir;
  auto dbs = testing::OpenMigratedDatabases(dir.path());
  ASSERT_TRUE(dbs) << dbs.error().Message();
  size_t text_columns = 0;
  auto walk = [&](const db::Database& database) {
    auto st = database.WithConn([&](db::Conn& c) -> Status {
      auto tables = db::ListUserTables(c);
      if (!tables) return std::unexpected(tables.error());
      for (const std::string& table : *tables) {
        auto columns = db::ReadTableColumns(c, table);
        if (!columns) return std::unexpected(columns.error());
        for (const db::TableColumn& col : *columns) {
          if (col.declared_type != "TEXT") continue;
          ++text_columns;
          EXPECT_NE(FindTextColumn(table, col.name), nullptr)
              << table << "." << col.name << " has no kind";
        }
      }
      return Ok();
    });
    ASSERT_TRUE(st) << st.error().Message();
  };
  walk(dbs->mt);
  walk(dbs->tx);
  EXPECT_GT(text_columns, 150u);
}

// Each string of a JSON form, by its path ("a.b", "a[]" for the elements of a list).
void Strings(const json::Value& v, const std::string& path, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(path);
  if (v.is_array()) {
    for (const auto& e : v) Strings(e, path + "[]", out);
  }
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      Strings(it.value(), path.empty() ? it.key() : path + "." + it.key(), out);
    }
  }
}

void ExpectKinds(std::string_view file, const json::Value& form) {
  std::vector<std::string> paths;
  Strings(form, "", paths);
  EXPECT_FALSE(paths.empty()) << file;
  for (const std::string& p : paths) {
    EXPECT_NE(FindTextMember(file, p), nullptr) << file << " " << p << " has no kind";
  }
}

TEST(TextTable, EveryTextOfTheSettingsSideFilesAndEnvelopeHasAKind) {
  config::Config cfg;
  cfg.notify.email_recipients = {"ana@tienda.cl"};
  auto setup = json::Parse(config::EncodeJSON(cfg));
  ASSERT_TRUE(setup);
  ExpectKinds("setup.json", *setup);
  ExpectKinds("sap.json", config::SAPToJSON(config::SAPConfig{}));

  config::AssistantDefinition d;
  d.trigger = {{"c1"}, {"helado"}, {"p1"}};
  config::AssistantStep step;
  step.source = {{"c2"}, {"sabor"}, {"p2"}};
  d.steps.push_back(step);
  auto assistants = json::Parse("{\"assistants\":[" + config::AssistantDefinitionJSON(d) + "]}");
  ASSERT_TRUE(assistants);
  ExpectKinds("asistente.json", *assistants);

  SyncEnvelope envelope;
  envelope.sale = "\"sale\"";
  auto sync = ToJSON(envelope);
  ASSERT_TRUE(sync);
  ExpectKinds("sync", *sync);
}

}  // namespace
}  // namespace pos::domain
