// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <optional>

#include "os/crash/HttpCrashReporter.h"
#include "support/HttpResponder.h"

namespace ondrel::test {

/// A loopback endpoint for crash reports; answers 200 until told otherwise.
class CrashReportCollector : public HttpResponder
{
public:
    QUrl endpoint() const { return url(QStringLiteral("/api/events")); }

    QList<QJsonObject> events() const
    {
        QList<QJsonObject> parsed;
        for (const RecordedRequest &request : requests())
            parsed.append(QJsonDocument::fromJson(request.body).object());
        return parsed;
    }
};

/// An environment without ONDREL_CRASH_REPORT_URL, whatever the machine's is.
inline HttpCrashReporter::EnvironmentLookup environmentWithout()
{
    return [](const QString &) { return std::optional<QString>(); };
}

/// Starts the reporter the way the launch does, against `endpoint`.
inline void startReporting(CrashReporter &reporter, const QString &endpoint)
{
    reporter.start([endpoint](CrashReporterOptions &options) {
        options.endpoint = endpoint;
        options.environment = QStringLiteral("production");
        options.tracesSampleRate = 0.1;
    });
}

} // namespace ondrel::test
