// SPDX-License-Identifier: MIT
#include "os/desktop/LogindLockSource.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <unistd.h>

#include "os/desktop/DBusCall.h"
#include "os/desktop/DBusSignalRelay.h"

namespace ondrel {

namespace {

// Follows the logind LockedHint of this program's login session and turns its changes into
// screenLocked and screenUnlocked. findSession() runs an asynchronous chain of lookups: by the
// configured session id, else by this process's pid, else by the Display session of the user
// object. The first usable session path is watched through a DBusSignalRelay whose
// PropertiesChanged feeds propertiesChanged(). A failed chain or an unreachable peer goes to
// m_retry, whose retryDue restarts findSession(). stop() ends retries and drops the relay, and any
// reply arriving after it is ignored.
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString userInterface = QStringLiteral("org.freedesktop.login1.User");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString lockedHint = QStringLiteral("LockedHint");

// Any other type, such as an error's string, yields nullopt rather than a converted value.
std::optional<QString> objectPath(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    return value.value<QDBusObjectPath>().path();
}

/// The session path of a user's Display property, a (so) structure inside a variant.
std::optional<QString> displaySessionPath(const QVariant &answer)
{
    // Properties.Get wraps the value in a variant whose structure stays a QDBusArgument, so each
    // layer's type is checked before reading.
    if (answer.metaType() != QMetaType::fromType<QDBusVariant>())
        return std::nullopt;
    const QVariant inner = answer.value<QDBusVariant>().variant();
    if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = inner.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString sessionId;
    QDBusObjectPath path;
    argument.beginStructure();
    // The session id must be read to reach the path; only the path is returned.
    argument >> sessionId >> path;
    argument.endStructure();
    return path.path();
}

} // namespace

LogindLockSource::LogindLockSource(SystemLog log, QDBusConnection bus, QString service, QString sessionId,
    std::chrono::milliseconds callTimeout, DBusRetry::Pacing retryPacing, QObject *parent)
    : ScreenLockSource(parent)
    , m_log(std::move(log))
    , m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_sessionId(std::move(sessionId))
    , m_callTimeout(callTimeout)
    , m_retry(m_bus, m_service, retryPacing)
{
    // Each retry restarts the chain from its first step, not from the step that failed.
    connect(&m_retry, &DBusRetry::retryDue, this, &LogindLockSource::findSession);
}

LogindLockSource::~LogindLockSource() = default;

void LogindLockSource::start()
{
    // Once started or stopped, later calls do nothing; further attempts come only through m_retry.
    if (m_started || m_stopped)
        return;
    m_started = true;
    if (!m_bus.isConnected()) {
        // A connection that failed is never made again: nothing to wait for.
        m_log.error(QStringLiteral("Screen lock from logind unavailable: no connection to the system bus"));
        return;
    }
    findSession();
}

void LogindLockSource::stop()
{
    m_stopped = true;
    m_retry.stop();
    // Deleting the relay drops the PropertiesChanged connection at once.
    delete m_relay;
    m_relay = nullptr;
}

// Used only in log lines; userDisplay has no single method name, hence the description after the
// switch.
QString LogindLockSource::stepName(Step step)
{
    switch (step) {
    case Step::bySessionId:
        return QStringLiteral("GetSession");
    case Step::byProcess:
        return QStringLiteral("GetSessionByPID");
    case Step::byUser:
        return QStringLiteral("GetUser");
    case Step::userDisplay:
        break;
    }
    return QStringLiteral("the user's display session");
}

void LogindLockSource::findSession()
{
    // Cleared so that a retry never reads a user path left over from an earlier run.
    m_userPath.clear();
    // With no configured id, the chain starts at the pid lookup.
    resolve(m_sessionId.isEmpty() ? Step::byProcess : Step::bySessionId);
}

void LogindLockSource::resolve(Step step)
{
    switch (step) {
    case Step::bySessionId:
        call(step, managerPath, managerInterface, QStringLiteral("GetSession"), { m_sessionId });
        return;
    case Step::byProcess:
        // The pid and uid are sent as uint, logind's u argument type.
        call(step, managerPath, managerInterface, QStringLiteral("GetSessionByPID"),
            { QVariant::fromValue(static_cast<uint>(::getpid())) });
        return;
    case Step::byUser:
        call(step, managerPath, managerInterface, QStringLiteral("GetUser"),
            { QVariant::fromValue(static_cast<uint>(::getuid())) });
        return;
    case Step::userDisplay:
        // Reads the Display property of the user object that GetUser returned.
        call(step, m_userPath, propertiesInterface, QStringLiteral("Get"),
            { userInterface, QStringLiteral("Display") });
        return;
    }
}

void LogindLockSource::call(Step step, const QString &object, const QString &interface, const QString &method,
    const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, object, interface, method);
    message.setArguments(arguments);
    callDBus(this, m_bus, message, m_callTimeout, [this, step](const QDBusMessage &reply) {
        // The check in the callback keeps a reply arriving after stop() from starting another step
        // or a watch.
        if (!m_stopped)
            resolved(step, reply);
    });
}

void LogindLockSource::resolved(Step step, const QDBusMessage &reply)
{
    // An unreachable peer goes straight to the retry, skipping the remaining fallback steps.
    if (peerIsUnreachable(reply)) {
        lookUpFailed(describeReply(reply), reply);
        return;
    }
    const std::optional<QString> path = sessionPathFrom(step, reply);
    // The user path is an intermediate result: it leads to the Display lookup, not to a watch.
    if (path && step == Step::byUser) {
        m_userPath = *path;
        resolve(Step::userDisplay);
        return;
    }
    // A path of "/" means no display session and falls through to the next step, as a failed reply
    // does.
    if (path && *path != QLatin1String("/")) {
        watch(*path);
        return;
    }
    m_log.debug(QStringLiteral("logind session not found by ") + stepName(step) + QStringLiteral(": ")
        + (path ? QStringLiteral("no display session") : describeReply(reply)));
    // The fallback order is session id, then pid, then user; a failure at the user step ends the
    // chain.
    if (step == Step::bySessionId)
        resolve(Step::byProcess);
    else if (step == Step::byProcess)
        resolve(Step::byUser);
    else
        lookUpFailed(QStringLiteral("no login session found for this process"), reply);
}

std::optional<QString> LogindLockSource::sessionPathFrom(Step step, const QDBusMessage &reply) const
{
    // Error replies and replies without exactly one argument give nullopt; the step decides how
    // that argument is read.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant answer = reply.arguments().constFirst();
    return step == Step::userDisplay ? displaySessionPath(answer) : objectPath(answer);
}

void LogindLockSource::watch(const QString &sessionPath)
{
    m_sessionPath = sessionPath;
    // Only PropertiesChanged is connected, so only that member is subscribed to on the bus.
    m_relay = new DBusSignalRelay(m_service, sessionPath, "org.freedesktop.DBus.Properties", m_bus, this);
    connect(m_relay, &DBusSignalRelay::PropertiesChanged, this, &LogindLockSource::propertiesChanged);
    // When m_retry reports success, the watch is logged as logind being back; otherwise it is only
    // a debug line.
    if (m_retry.succeeded())
        m_log.info(
            QStringLiteral("Screen lock from logind available again: following session ") + sessionPath);
    else
        m_log.debug(QStringLiteral("Following the lock hint of logind session ") + sessionPath);
}

void LogindLockSource::propertiesChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The signature is matched by prefix, and at least two arguments must be present before either
    // is read.
    if (!message.signature().startsWith(QLatin1String("sa{sv}")) || arguments.size() < 2) {
        m_log.debug(QStringLiteral("Ignoring logind PropertiesChanged of signature \"") + message.signature()
            + QLatin1Char('"'));
        return;
    }
    // Changes to other interfaces on the same object are ignored.
    if (arguments.at(0).toString() != sessionInterface)
        return;
    // The a{sv} dictionary arrives as a QDBusArgument and is demarshalled here.
    const auto changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto hint = changed.constFind(lockedHint);
    if (hint == changed.cend())
        return;
    // The type is checked, not converted, so a hint of another type is logged and dropped rather
    // than read as false.
    if (hint->metaType() != QMetaType::fromType<bool>()) {
        m_log.debug(QStringLiteral("Ignoring logind LockedHint that is no boolean: ")
            + QString::fromLatin1(hint->typeName()));
        return;
    }
    // No state is kept, so each true value emits screenLocked even when the previous value was
    // true.
    if (hint->toBool())
        Q_EMIT screenLocked();
    else
        Q_EMIT screenUnlocked();
}

void LogindLockSource::lookUpFailed(const QString &reason, const QDBusMessage &reply)
{
    // The error is logged only when m_retry.failed() returns true.
    if (m_retry.failed(reply))
        m_log.error(QStringLiteral("Screen lock from logind unavailable: ") + reason);
}

} // namespace ondrel
