#pragma once
// JSON forms of the configuration records. Include only from .cpp files (it brings the JSON
// library with it).
#include "base/json.h"
#include "config/config.h"

namespace pos::config {

// Decodes a setup.json document into `cfg` (keys case-insensitive, exact match first; unknown
// keys ignored; null leaves the value; a wrong type fails).
Status ReadConfigJSON(const json::Value& doc, Config& cfg);
// The written view: 17 sections in file order, without `branch` and `sap`, with the file's own
// values in place of environment overrides. `cfg` should already be normalised.
json::Value WrittenView(const Config& cfg);

Status ReadSAPJSON(const json::Value& doc, SAPConfig& sap);
json::Value SAPToJSON(const SAPConfig& sap);

}  // namespace pos::config
