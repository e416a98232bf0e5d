// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <exception>
#include <functional>

#include "os/crash/CrashReporterOptions.h"
#include "os/crash/CrashReporterScope.h"
#include "os/crash/ReportedError.h"

namespace ondrel {

/**
 * Sends messages and errors to the crash and error reporting endpoint.
 *
 * No call waits, returns a result or throws. Captures made before start() wait (a few of
 * them) and go out after it with the tags set by then. The application creates the one
 * reporter and hands it to those who report; there is no global one.
 */
class CrashReporter
{
public:
    using OptionsCallback = std::function<void(CrashReporterOptions &)>;
    using ScopeCallback = std::function<void(CrashReporterScope &)>;

    virtual ~CrashReporter() = default;

    /// Starts once: `configure` fills the options (the reporter's defaults come in).
    virtual void start(const OptionsCallback &configure) = 0;
    /// `configure` sets tags on the scope that every later event carries.
    virtual void configureScope(const ScopeCallback &configure) = 0;

    /// An event at level "info" with this text.
    virtual void captureMessage(const QString &message) = 0;
    /// An event at level "error" with this type and value.
    virtual void captureError(const ReportedError &error) = 0;
    /// An event at level "error": the exception's type name and description.
    void captureError(const std::exception &error) { captureError(ReportedError::from(error)); }
};

} // namespace ondrel
