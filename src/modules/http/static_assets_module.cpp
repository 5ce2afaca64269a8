#include "modules/http/http_modules.h"
#include "server/static_files.h"

namespace pos::httpmodules {

Status StaticAssetsModule::Register(module::Registry&) {
  return Ok();
}

// The folders are not looked for now: a missing one only makes its requests answer 404.
Status StaticAssetsModule::RegisterRoutes(server::Router& mux, module::Registry&) {
  return mux.HandleAll({
      {"/static/", server::FileServer(kStaticDir, "/static/")},
      {"/tema/", server::FileServer(kTemaDir, "/tema/")},
  });
}

}  // namespace pos::httpmodules
