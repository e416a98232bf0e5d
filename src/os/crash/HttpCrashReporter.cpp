// SPDX-License-Identifier: MIT
#include "os/crash/HttpCrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

#include "os/crash/CrashRecord.h"
#include "os/files/BoundedFileRead.h"
#include "os/net/HttpTransfer.h"
#include "os/net/HttpSession.h"

namespace ondrel {

namespace {

// A crash record is read only up to this size. Any read that does not end in the Read state counts
// as unreadable.
constexpr qint64 kMaxRecordSize = 64 * 1024;
// Caps the size of the endpoint's answer for every transfer this reporter starts.
constexpr qint64 kMaxAnswerSize = 64 * 1024;

} // namespace

// Tells an unset variable apart from one that is set but empty. An empty deployment value
// therefore still replaces the configured endpoint, which then turns reporting off.
std::optional<QString> HttpCrashReporter::systemEnvironment(const QString &name)
{
    const QByteArray variable = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return std::nullopt;
    return qEnvironmentVariable(variable.constData());
}

// The text is trimmed, then parsed strictly. A URL without a host, or with any scheme other than
// http or https (ftp, for example), gives none.
std::optional<QUrl> HttpCrashReporter::usableEndpoint(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

// With a null session, the reporter makes its own and points m_session at it. This works because
// m_ownSession is declared, and so initialized, before m_session.
HttpCrashReporter::HttpCrashReporter(QString dataDirectory, EnvironmentLookup environment,
    HttpSession *session, Limits limits, QObject *parent)
    : QObject(parent)
    , m_dataDirectory(std::move(dataDirectory))
    , m_environment(std::move(environment))
    , m_ownSession(session ? nullptr : std::make_unique<HttpSession>())
    , m_session(session ? session : m_ownSession.get())
    , m_limits(limits)
    , m_log(SystemLog::agent(QStringLiteral("CrashReporter")))
{ }

// Only direct children are deleted. send() parents each transfer to the reporter, so these are
// exactly the transfers still running.
HttpCrashReporter::~HttpCrashReporter()
{
    // Before the session goes: a transfer destroyed now ends its exchange without a signal.
    qDeleteAll(findChildren<HttpTransfer *>(Qt::FindDirectChildrenOnly));
}

void HttpCrashReporter::start(const OptionsCallback &configure)
{
    // Only the first call acts. Every later call, including one after a disabled start, just
    // writes a line.
    if (m_state != State::notStarted) {
        m_log.info(QStringLiteral("The crash reporter was already started"));
        return;
    }
    // A throwing callback keeps whatever options it set before the throw, and start goes on with
    // them.
    try {
        configure(m_options);
    } catch (const std::exception &error) {
        m_log.error(QStringLiteral("Crash reporter options failed: ") + QString::fromUtf8(error.what()));
    }
    // The lookup runs after the callback, so a set variable wins over whatever the callback chose.
    if (const std::optional<QString> deployed = m_environment(QString::fromLatin1(endpointVariable)))
        m_options.endpoint = *deployed;

    const std::optional<QUrl> endpoint = usableEndpoint(m_options.endpoint);
    if (!endpoint) {
        m_state = State::disabled;
        // Captures that waited for start are dropped once reporting is off. From then on,
        // capture() returns at once.
        m_backlog.clear();
        // The endpoint itself stays out of the line: it may carry a key.
        m_log.info(m_options.endpoint.trimmed().isEmpty()
                ? QStringLiteral("Crash reporting is off: no reporting endpoint is configured")
                : QStringLiteral("Crash reporting is off: the reporting endpoint is not an http(s) URL"));
        return;
    }
    m_endpoint = *endpoint;
    m_state = State::starting;
    // Crash records are appended behind the captures that already wait, so those captures are sent
    // first.
    queueCrashRecords();
    // The launch sets the tags right after start; what waits goes out with them.
    QTimer::singleShot(0, this, &HttpCrashReporter::beginSending);
}

void HttpCrashReporter::configureScope(const ScopeCallback &configure)
{
    try {
        // Tags set before a throw stay on the scope. The failure is only logged.
        configure(m_scope);
    } catch (const std::exception &error) {
        m_log.error(QStringLiteral("Crash reporter scope failed: ") + QString::fromUtf8(error.what()));
    }
}

void HttpCrashReporter::captureMessage(const QString &message)
{
    // The event is timestamped at capture, not at send, so one that waits for start keeps its own
    // moment.
    capture(CrashReportEvent::message(message, QDateTime::currentDateTimeUtc()));
}

void HttpCrashReporter::captureError(const ReportedError &error)
{
    capture(CrashReportEvent::error(error, QDateTime::currentDateTimeUtc()));
}

void HttpCrashReporter::capture(CrashReportEvent event)
{
    switch (m_state) {
    case State::notStarted:
    case State::starting:
        // m_queuedCaptures counts only captures, not crash records, and is only ever raised. With
        // the default of 20, the 21st capture before sending begins is dropped, even if earlier
        // ones have gone out.
        if (m_queuedCaptures >= m_limits.queuedBeforeStart) {
            m_log.info(
                QStringLiteral("Crash report dropped: %1 reports already wait for the reporter to start")
                    .arg(m_limits.queuedBeforeStart));
            return;
        }
        ++m_queuedCaptures;
        m_backlog.append({ std::move(event), QString() });
        return;
    // Reporting is off: the event is dropped without a line.
    case State::disabled:
        return;
    case State::running:
        // While running, a capture never waits in the backlog. With 4 sends in flight and a limit
        // of 4, the fifth capture is dropped.
        if (m_inFlight >= m_limits.inFlight) {
            m_log.info(
                QStringLiteral("Crash report dropped: %1 reports are already being sent").arg(m_inFlight));
            return;
        }
        send({ std::move(event), QString() });
        return;
    }
}

void HttpCrashReporter::queueCrashRecords()
{
    const QDir directory(m_dataDirectory);
    // Names carry the zero-padded start time of the run, so name order is age order.
    const QStringList newestFirst
        = directory.entryList({ CrashHandler::recordPattern() }, QDir::Files, QDir::Name | QDir::Reversed);
    // Deletes every record past the newest keptRecords. With 5 kept and 8 on disk, indexes 5 to 7
    // (the three oldest) are removed.
    for (qsizetype i = m_limits.keptRecords; i < newestFirst.size(); ++i)
        QFile::remove(directory.filePath(newestFirst[i]));

    const qsizetype kept = std::min<qsizetype>(newestFirst.size(), m_limits.keptRecords);
    // Walks from the oldest kept record to the newest, so older crashes go out first. The min
    // covers having fewer records than the limit.
    for (qsizetype i = kept - 1; i >= 0; --i) {
        const QString path = directory.filePath(newestFirst[i]);
        // Records are the crash handler's own: a link or a FIFO in a record's name is none.
        const BoundedFileRead file = readBoundedFile(path, kMaxRecordSize, FileLinks::NotFollowed);
        const std::optional<CrashRecord> record
            = file.state == BoundedFileRead::State::Read ? CrashRecord::parse(file.bytes) : std::nullopt;
        // A record that cannot be read or parsed is deleted, so it does not fail again at every
        // start.
        if (!record) {
            m_log.error(QStringLiteral("Unreadable crash record removed: ") + newestFirst[i]);
            QFile::remove(path);
            continue;
        }
        // The path travels with the event, so settle() deletes the record only after a 2xx answer.
        m_backlog.append(
            { CrashReportEvent::fatal(record->error(), record->time(), record->frames()), path });
    }
}

void HttpCrashReporter::beginSending()
{
    // From here on, captures are sent at once instead of waiting in the backlog.
    m_state = State::running;
    dispatch();
}

void HttpCrashReporter::dispatch()
{
    // Sends from the front of the backlog until the in-flight limit is reached. collect() calls
    // this again after each answer, so the backlog drains as slots free up.
    while (m_state == State::running && m_inFlight < m_limits.inFlight && !m_backlog.isEmpty())
        send(m_backlog.takeFirst());
}

void HttpCrashReporter::send(const Pending &pending)
{
    // The JSON is built at send time from the current environment option and scope tags, so an
    // event that waited carries tags set after its capture.
    auto *transfer = new HttpTransfer(*m_session,
        HttpRequest::post(m_endpoint, pending.event.toJson(m_options.environment, m_scope.tags()),
            QByteArrayLiteral("application/json")),
        HttpTransferLimits { m_limits.sendTimeout, m_limits.sendTotalTimeout, kMaxAnswerSize });
    // Parenting ties the transfer to the reporter, so the destructor can delete the transfers
    // still running.
    transfer->setParent(this);
    ++m_inFlight;
    // The record path is copied into the lambda because `pending` is a reference that does not
    // outlive send().
    connect(transfer, &HttpTransfer::finished, this,
        [this, transfer, recordPath = pending.recordPath] { collect(transfer, recordPath); });
}

QCoro::Task<> HttpCrashReporter::collect(HttpTransfer *transfer, QString recordPath)
{
    try {
        // finished() was emitted, so the result is there and this runs through at once.
        const HttpTransferResult result = co_await transfer->result();
        transfer->deleteLater(); // we are inside its signal
        // The slot is freed before dispatch(), so the loop can start the next waiting event.
        --m_inFlight;
        settle(result, recordPath);
        dispatch();
    } catch (const std::exception &error) {
        // A failure here is only logged. It is never captured as a report.
        m_log.error(QStringLiteral("Crash report send failed: ") + QString::fromUtf8(error.what()));
    }
}

void HttpCrashReporter::settle(const HttpTransferResult &result, const QString &recordPath)
{
    if (result.failure) {
        m_log.error(
            QStringLiteral("Failed to send crash report: ") + withoutEndpoint(result.failure->description));
        return;
    }
    // A missing status counts as 0, which falls outside 2xx and so counts as a failed send.
    const int status = result.statusCode.value_or(0);
    if (status < 200 || status > 299) {
        m_log.error(QStringLiteral("Failed to send crash report: HTTP status %1").arg(status));
        return;
    }
    // Only crash records carry a path. Any failed send returns earlier, leaving its record on disk
    // for the next start.
    if (!recordPath.isEmpty() && !QFile::remove(recordPath))
        m_log.error(
            QStringLiteral("Failed to remove the sent crash record ") + QFileInfo(recordPath).fileName());
}

QString HttpCrashReporter::withoutEndpoint(QString text) const
{
    // Transport errors may quote the URL, and an endpoint can carry a key in it.
    const QString origin
        = m_endpoint
              .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
              .toString();
    // Both the readable and the percent-encoded forms are replaced, since an error text may quote
    // either.
    for (const QString &form : { m_endpoint.toString(), QString::fromUtf8(m_endpoint.toEncoded()) })
        text.replace(form, origin);
    return text;
}

} // namespace ondrel
