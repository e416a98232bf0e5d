// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "os/crash/CrashReporter.h"

namespace ondrel::test {

/// A crash reporter that sends nothing and keeps what it was given, in call order.
class RecordingCrashReporter : public CrashReporter
{
public:
    struct Capture
    {
        std::optional<QString> message; // set for captureMessage
        std::optional<ReportedError> error; // set for captureError
    };

    void start(const OptionsCallback &configure) override;
    void configureScope(const ScopeCallback &configure) override;
    void captureMessage(const QString &message) override;
    using CrashReporter::captureError;
    void captureError(const ReportedError &error) override;

    /// How often start() was called, and the options its last callback left.
    int startCount() const { return m_startCount; }
    const CrashReporterOptions &options() const { return m_options; }
    const CrashReporterScope::Tags &tags() const { return m_scope.tags(); }

    const QList<Capture> &captures() const { return m_captures; }
    QStringList messages() const;
    QList<ReportedError> errors() const;
    void clear() { m_captures.clear(); }

private:
    int m_startCount = 0;
    CrashReporterOptions m_options;
    CrashReporterScope m_scope;
    QList<Capture> m_captures;
};

} // namespace ondrel::test
