#include "modules/http/http_modules.h"
#include "server/static_files.h"

namespace pos::httpmodules {

namespace {

// The pages' own scripts and styles change with the program: asked for by their plain name the
// browser asks again every time (an unchanged file answers 304), so an update never runs new
// markup with an old script. Pages name them by their content version, kept for good instead.
server::Handler Revalidated(server::Handler files) {
  return [files = std::move(files)](const server::Request& r, server::Response& w) {
    w.Set("Cache-Control", "no-cache");
    files(r, w);
  };
}

}  // namespace

Status StaticAssetsModule::Register(module::Registry&) {
  return Ok();
}

// The folders' files are read and compressed now, so no page waits for it; a missing folder only
// makes its requests answer 404, and a file changed later is read again when asked for.
Status StaticAssetsModule::RegisterRoutes(server::Router& mux, module::Registry&) {
  return mux.HandleAll({
      {"/static/", Revalidated(server::FileServer(kStaticDir, "/static/", true))},
      {"/tema/", Revalidated(server::FileServer(kTemaDir, "/tema/", true))},
  });
}

}  // namespace pos::httpmodules
