/*
 * Collects the folders the till writes to once, at construction, and asks about their free space
 * anew at each call of Text.
 */
#include "handler/common/screen/disk_notice.h"

#include <algorithm>

#include "base/disk_space.h"
#include "base/files.h"

namespace pos::handler::screen {

DiskNotice::DiskNotice(const config::Config& cfg) {
  for (std::string folder : {std::string("."), files::Dir(cfg.local.ResolvedMtDBPath()),
                             files::Dir(cfg.local.ResolvedTxDBPath())}) {
    // An empty name means the working folder, so it merges with the "." already listed.
    if (folder.empty()) folder = ".";
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
      folders_.push_back(std::move(folder));
    }
  }
}

std::string DiskNotice::Text() const {
  const std::string full = disk::FullFolder(folders_);
  // One folder is named at a time, even if several are full.
  if (full.empty()) return "";
  const std::string where = full == "." ? "la carpeta de trabajo" : "la carpeta " + full;
  return "No se pueden guardar ventas: disco lleno en " + where +
         ". Libere espacio en el disco para seguir vendiendo.";
}

}  // namespace pos::handler::screen
