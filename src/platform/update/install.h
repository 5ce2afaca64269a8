#pragma once
// Download, check and swap of the executable. The new build is written beside the running one
// as EXE.new, checked (size, SHA-256, executable bit) and renamed over EXE; the previous file
// stays as EXE.old until the next start. A failure at any step leaves EXE as it was and no
// EXE.new behind.
#include <cstdint>
#include <string>

#include "base/cancel.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/httpclient/httpclient.h"
#include "platform/update/manifest.h"

namespace pos::update {

struct ApplyOptions {
  // The executable replaced; empty means the running one (the path it was started from).
  std::string exe_path;
  // Cap of a download whose manifest declares no size.
  int64_t max_unsized_bytes = int64_t{512} << 20;
  // Whole download, redirects included.
  Duration download_limit = Duration::Minutes(10);
};

// Installs the build `manifest` names (cancelled with `cancel`).
pos::Status Apply(const httpclient::Client& client, const Manifest& manifest,
                  const ApplyOptions& options, const CancelToken& cancel = CancelToken::Never());

// Removes EXE.old left by an earlier installation; errors are ignored. `exe_path` empty means
// the running executable (the path it was started from).
void CleanupOldBinary(const std::string& exe_path = {});

}  // namespace pos::update
