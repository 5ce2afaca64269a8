#pragma once
// A static-file handler over one folder: regular files only (no listings), and no request path
// can leave the folder, whether through "..", encoded forms or symbolic links.
#include <string>

#include "server/http.h"

namespace pos::server {

// Serves the file named by the request path after `prefix` ("/static/") below `dir`; anything
// else is 404. GET and HEAD only (405 otherwise). Files up to a few megabytes are held in
// memory with their gzip form, made once per version of the file (its size and change time),
// and carry an ETag; with `preload` every file of the folder is read and compressed now, so no
// answer waits for it; larger ones are sent from disk. Names that carry their own version
// ("htmx-1.9.12.min.js", "app.3f2a9c1d.css") and URLs that name the file's current content
// (VersionedAssetURL) are cached by browsers for good. Conditional and single-range requests
// are answered as DecideFileAnswer says; a span is always of the uncompressed file.
Handler FileServer(std::string dir, std::string prefix, bool preload = false);

// One download: the regular file `rel` of `dir` (the same checks as above; 404 otherwise),
// sent from disk and never held, with the same conditional and range answers. The caller has
// checked the method.
void ServeFileInside(const Request& r, Response& w, const std::string& dir, std::string_view rel);

// True when a file name carries a release number or a content fingerprint of 8+ hex digits.
bool VersionedName(std::string_view name);

}  // namespace pos::server
