#pragma once
// The content version of every file the static folders hold, so that pages can name each file by
// a URL that changes whenever the file does (and browsers may then keep it for good).
#include <string>
#include <string_view>

namespace pos::server {

// The query key that carries a file's version: "/static/css/pos.css?v=3f2a9c1d0e4b5a67".
inline constexpr std::string_view kAssetVersionKey = "v";

// Called by the file server for each file it holds, with the file's URL path.
void RecordAssetVersion(std::string_view url_path, std::string_view version);
// The URL path with the current version of its file in the query; the path unchanged when no
// held file answers it (the page still works, the browser just asks again).
std::string VersionedAssetURL(std::string_view url_path);

}  // namespace pos::server
