// SPDX-License-Identifier: MIT
#include "os/crash/CrashReporterOptions.h"

#include "BuildInfo.h"

namespace ondrel {

// Decodes this build's compiled-in reporting URL from UTF-8.
QString CrashReporterOptions::buildEndpoint()
{
    return QString::fromUtf8(BuildInfo::crashReportUrl);
}

} // namespace ondrel
