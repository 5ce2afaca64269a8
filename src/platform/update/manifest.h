#pragma once
// The small JSON document a publisher puts at the manifest address to announce a build.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/error.h"
#include "platform/httpclient/httpclient.h"

namespace pos::update {

struct Manifest {
  std::string version;
  std::string channel;  // carried, not used
  std::string url;      // the executable to download
  std::string sha256;   // hexadecimal, either case, blanks around ignored
  int64_t size = 0;     // bytes; 0 means not declared
  std::string published_at;

  // True when this manifest names a build other than `current` (older ones too: the till
  // follows whatever the publisher announces) together with a download and its digest.
  bool Available(std::string_view current) const;
};

// Reads a manifest document; keys match without regard to case, unknown keys are ignored.
Result<Manifest> ParseManifest(std::string_view body);

// Largest manifest read; a longer one is refused as invalid.
inline constexpr size_t kMaxManifestBytes = 64 * 1024;

// GETs the manifest within 15 seconds, redirects included, each address checked by CheckURL.
Result<Manifest> Fetch(const httpclient::Client& client, const std::string& url,
                       const CancelToken& cancel = CancelToken::Never());

}  // namespace pos::update
