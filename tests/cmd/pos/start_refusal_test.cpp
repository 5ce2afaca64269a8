// What the start says when it cannot go on: every module of this build has its Spanish name,
// and no refusal carries the wiring's or a library's English.
#include "cmd/pos/start_refusal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "modules/app/app_modules.h"
#include "modules/http/http_modules.h"
#include "platform/db/errors_internal.h"
#include "server/server.h"

namespace pos::app {
namespace {

// Each module of the start, in its two registrations: a wiring fault is named by the part of
// the till it prepares, in Spanish, with what to do.
TEST(StartRefusal, EveryModuleOfTheStartIsNamedInSpanish) {
  // The two registries hand out different pointer types, so only the names are gathered, letting
  // one loop put both through the same checks.
  std::vector<std::string> names;
  for (module::Module* m : appmodules::AppModules()) names.push_back(m->Name());
  for (module::HTTPModule* m : httpmodules::HTTPModules()) names.push_back(m->Name());
  // Without this floor, empty registries would skip the loop below and the test would pass having
  // checked nothing.
  ASSERT_GE(names.size(), 20u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string label = ModuleLabel(name);
    EXPECT_FALSE(label.empty()) << "a module of the start without its Spanish name";
    // One prefix for each registration: FailedModule must give back the bare name from either, so
    // "módulo app-sales" and "rutas del módulo app-sales" both yield "app-sales".
    for (const char* prefix : {"módulo ", "rutas del módulo "}) {
      const Error wiring = Error::Wrap(prefix + name, Error("service not found: Config"));
      EXPECT_EQ(server::FailedModule(wiring), name);
      const std::string shown = StartRefusal(wiring);
      // Searching backwards from position 0 can match only at the start, so the sentence must open
      // with the label, not merely contain it.
      EXPECT_EQ(shown.rfind("no se pudo preparar " + label + ": ", 0), 0u) << shown;
      EXPECT_NE(shown.find("vuelva a iniciar"), std::string::npos) << shown;
      // This binds the labels too: one that contained its module's internal name would fail here.
      EXPECT_EQ(shown.find(name), std::string::npos) << shown;
      EXPECT_EQ(shown.find("service not found"), std::string::npos) << shown;
    }
  }
}

TEST(StartRefusal, SaysWhatFailedAndWhatToDo) {
  // The ErrForOwner mark has to survive two wraps in the first case below, where only this text is
  // expected and both wrapping prefixes are gone.
  const Error owner("caf.json: falta folio_inicial: corrija el archivo", ErrForOwner());
  struct Case {
    const char* name;
    Error error;
    std::string shown;
  };
  // Marked errors come out bare. The others open with the module's label, or "el servidor" when no
  // wrap names one, as with "registry is nil". For SQLITE_BUSY and SQLITE_FULL the expected text
  // gives a Spanish cause and remedy, without SQLite's message or the inner "loading payment
  // methods".
  const Case cases[] = {
      {"a file the owner must mend, as it stands",
       Error::Wrap("módulo app-sales", Error::Wrap("cargando control de folios (caf.json)", owner)),
       "caf.json: falta folio_inicial: corrija el archivo"},
      {"a port taken, as the server words it",
       Error("El puerto 8080 ya está en uso: cierre el otro programa o cambie server.port en "
             "setup.json",
             ErrForOwner()),
       "El puerto 8080 ya está en uso: cierre el otro programa o cambie server.port en "
       "setup.json"},
      {"a database another program holds",
       Error::Wrap("módulo app-admin",
                   Error::Wrap("loading payment methods",
                               db::internal::SqliteError("database is locked", SQLITE_BUSY))),
       "no se pudo preparar la administración: otro programa tiene ocupada la base de datos. "
       "Ciérrelo y vuelva a iniciar"},
      {"a full disk",
       Error::Wrap("módulo app-shift",
                   db::internal::SqliteError("database or disk is full", SQLITE_FULL)),
       "no se pudo preparar las jornadas: disco lleno. Libere espacio en el disco y vuelva a "
       "iniciar el programa"},
      {"no module named", Error("registry is nil"),
       "no se pudo preparar el servidor: vuelva a iniciar el programa; si se repite, reinstálelo "
       "o avise a soporte técnico (el detalle quedó en el registro)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole sentences are compared, so rewording a refusal means updating its case here.
    EXPECT_EQ(StartRefusal(c.error), c.shown);
  }
}

}  // namespace
}  // namespace pos::app
