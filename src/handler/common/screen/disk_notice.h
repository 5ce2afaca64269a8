#pragma once
// The notice a till shows while its disk is full: on the selling page and above every console
// section, from the start and before any sale fails, until space is back. Asked at each page
// (one statvfs per folder), so it goes as soon as room is made.
#include <string>
#include <vector>

#include "config/config.h"

namespace pos::handler::screen {

class DiskNotice {
 public:
  // The folders of the till's files: the working folder (caf.json, setup.json) and the
  // databases' folders.
  explicit DiskNotice(const config::Config& cfg);
  // "No se pueden guardar ventas: disco lleno en …", or empty while there is room.
  std::string Text() const;

 private:
  std::vector<std::string> folders_;
};

}  // namespace pos::handler::screen
