// SPDX-License-Identifier: MIT
#include "os/desktop/ComputerName.h"

#include <QCoro/QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace ondrel {

namespace {

// Reads PrettyHostname through the standard Properties interface. A disconnected bus, an error
// reply, a timeout or an empty argument list all give an empty string, which lookup() treats as
// unset.
QCoro::Task<QString> prettyHostname(QDBusConnection bus, QString service, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected())
        co_return QString();
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    // asyncCall takes its timeout as an int in milliseconds, hence the count() of the chrono
    // value.
    const QDBusMessage reply = co_await bus.asyncCall(call, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QString();
    // Get answers with the property wrapped in a D-Bus variant, which is unwrapped before the
    // value is converted to text.
    co_return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
}

} // namespace

ComputerName::ComputerName()
    : ComputerName(QDBusConnection::systemBus())
{ }

// The copied connection is held through a shared pointer, so copies of this object share one
// connection.
ComputerName::ComputerName(const QDBusConnection &bus, QString service, std::chrono::milliseconds timeout)
    : m_bus(std::make_shared<const QDBusConnection>(bus))
    , m_service(std::move(service))
    , m_timeout(timeout)
{ }

QCoro::Task<std::optional<QString>> ComputerName::lookup() const
{
    const QString pretty = co_await prettyHostname(*m_bus, m_service, m_timeout);
    // A pretty name made only of spaces counts as unset. A real one is returned as given, without
    // trimming.
    if (!pretty.trimmed().isEmpty())
        co_return pretty;
    // The fallback when the name service gives nothing. An empty host name as well leads to none.
    const QString hostName = QSysInfo::machineHostName();
    if (!hostName.isEmpty())
        co_return hostName;
    co_return std::nullopt;
}

} // namespace ondrel
