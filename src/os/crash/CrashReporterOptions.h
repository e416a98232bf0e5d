// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace ondrel {

/// What the options callback of CrashReporter::start fills in.
struct CrashReporterOptions
{
    /// Where events are posted (http or https); empty or anything else turns reporting off.
    QString endpoint;
    QString environment;
    /// Kept as given; this reporter sends no performance traces.
    double tracesSampleRate = 0.0;

    /// The reporting endpoint of this build (a CMake cache value, empty by default).
    static QString buildEndpoint();
};

} // namespace ondrel
