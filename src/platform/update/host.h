#pragma once
// What the server start-up hands the manager: the settings of the live configuration and
// whether a shift is open.
#include "config/config.h"
#include "domain/repositories.h"
#include "platform/update/manager.h"

namespace pos::update {

// The `update` section: enabled, manifest_url trimmed, check_interval_hours as hours.
Settings SettingsFrom(const config::Config& cfg);

// Whether any shift is open. Without a source: false. A failing read is logged and counts as
// open, so an installation never runs while the question cannot be answered.
bool HasOpenShift(const domain::OpenShiftQuery* shifts);

}  // namespace pos::update
