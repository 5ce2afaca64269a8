#pragma once
// What the catalogue's version depends on, as one text: the catalogue tables' change mark (a
// sale's stock writes leave it), the master database file's identity and the side files the
// dump carries. Equal texts mean an unchanged catalogue.
#include <string>

#include "service/dump/catalog_export.h"

namespace pos::dump {

std::string CatalogStamp(const DumpSource& source);

}  // namespace pos::dump
