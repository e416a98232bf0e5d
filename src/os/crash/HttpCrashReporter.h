// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "os/crash/CrashHandler.h"
#include "os/crash/CrashReportEvent.h"
#include "os/crash/CrashReporter.h"
#include "os/log/SystemLog.h"

namespace ondrel {

class HttpSession;

class HttpTransfer;
struct HttpTransferResult;

/// Bounds of the crash reporter.
struct CrashReporterLimits
{
    /// Captures kept until start(); later ones are dropped with a line.
    int queuedBeforeStart = 20;
    /// Sends at once; a capture beyond that is dropped with a line.
    int inFlight = 4;
    /// Crash records kept (the newest); older ones are deleted at start.
    int keptRecords = 5;
    /// A send that makes no progress for this long fails.
    std::chrono::milliseconds sendTimeout { 30'000 };
    /// A send that takes this long in all fails, as a platform call does: an endpoint that
    /// answers a byte at a time would otherwise hold its place among the sends for ever.
    std::chrono::milliseconds sendTotalTimeout { 120'000 };
};

/**
 * The crash reporter: posts each capture as one JSON event (CrashReportEvent) to the
 * endpoint, without waiting, and at start sends the crash records an earlier run left
 * (CrashHandler), deleting each after a 2xx answer only.
 *
 * The endpoint comes from the options callback; the environment variable
 * ONDREL_CRASH_REPORT_URL, when set (even empty), replaces it for a deployment. An empty
 * endpoint or one that is not an http(s) URL turns reporting off with one info line.
 * A failed send writes one line and is never captured itself.
 */
class HttpCrashReporter : public QObject, public CrashReporter
{
    Q_OBJECT

public:
    using EnvironmentLookup = std::function<std::optional<QString>(const QString &name)>;

    static constexpr char endpointVariable[] = "ONDREL_CRASH_REPORT_URL";

    using Limits = CrashReporterLimits;

    /// The process environment: the value of a set variable, none for an unset one.
    static std::optional<QString> systemEnvironment(const QString &name);

    /// `session` must outlive the reporter; null: the reporter uses a session of its own.
    explicit HttpCrashReporter(QString dataDirectory = CrashHandler::defaultDirectory(),
        EnvironmentLookup environment = &systemEnvironment, HttpSession *session = nullptr,
        Limits limits = {}, QObject *parent = nullptr);
    ~HttpCrashReporter() override;

    void start(const OptionsCallback &configure) override;
    void configureScope(const ScopeCallback &configure) override;
    void captureMessage(const QString &message) override;
    using CrashReporter::captureError;
    void captureError(const ReportedError &error) override;

    /// Started with a usable endpoint.
    bool isEnabled() const { return m_state == State::starting || m_state == State::running; }

    /// An http or https URL with a host; none otherwise.
    static std::optional<QUrl> usableEndpoint(const QString &text);

private:
    enum class State { notStarted, starting, running, disabled };

    struct Pending
    {
        CrashReportEvent event;
        QString recordPath; // the record to delete once delivered; empty for a capture
    };

    void capture(CrashReportEvent event);
    void queueCrashRecords();
    void beginSending();
    void dispatch();
    void send(const Pending &pending);
    QCoro::Task<> collect(HttpTransfer *transfer, QString recordPath);
    void settle(const HttpTransferResult &result, const QString &recordPath);
    QString withoutEndpoint(QString text) const;

    QString m_dataDirectory;
    EnvironmentLookup m_environment;
    std::unique_ptr<HttpSession> m_ownSession;
    HttpSession *m_session;
    Limits m_limits;
    SystemLog m_log;

    State m_state = State::notStarted;
    CrashReporterOptions m_options;
    QUrl m_endpoint;
    CrashReporterScope m_scope;
    QList<Pending> m_backlog;
    int m_queuedCaptures = 0;
    int m_inFlight = 0;
};

} // namespace ondrel
