// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "config/Settings.h"

namespace ondrel {

/// The stored agent identifier; on first use a new lower-case UUID is created and stored.
/// A stored value is returned unchanged (never lower-cased again). When it cannot be
/// stored, the one created is kept in `settings` (and its copies) for the process.
QString agentID(const Settings &settings);

/// The version of this build, or "Unknown" when the build carries none.
QString agentVersion();
/// The build number of this build, or "Unknown" when the build carries none.
QString agentBuild();

/// "Unknown" for an empty build string; exposed for tests of the rule.
QString versionOrUnknown(const char *text);

} // namespace ondrel
