// SPDX-License-Identifier: MIT
#include "FakeDBusService.h"

#include <QCoreApplication>

namespace ondrel::test {

namespace {

// Process id plus a per-process count, e.g. "p1234_2" for the second call, so names differ between
// calls and between test processes running at once.
QString uniqueSuffix()
{
    static int counter = 0;
    return QStringLiteral("p%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace

class FakeDBusService::Object final : public QDBusVirtualObject
{
public:
    explicit Object(FakeDBusService &service)
        : m_service(service)
    { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Signals and replies are left to others; only method calls reach the handler.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // Recorded before the handler runs, so calls() includes calls that get no answer.
        m_service.m_calls.append(message.member());
        const QDBusMessage answer = m_service.m_handler(message);
        // An Invalid answer sends nothing, so the caller waits until its own timeout.
        if (answer.type() != QDBusMessage::InvalidMessage)
            connection.send(answer);
        return true;
    }

private:
    FakeDBusService &m_service;
};

// A private named connection makes calls and signals pass through the bus like a separate peer's.
FakeDBusService::FakeDBusService(Handler handler, QString name)
    : m_connectionName(QStringLiteral("fake-service-") + uniqueSuffix())
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    , m_name(name.isEmpty() ? QStringLiteral("app.ondrel.test.Fake_") + uniqueSuffix() : std::move(name))
    , m_handler(std::move(handler))
    , m_object(std::make_unique<Object>(*this))
{
    // Valid only when connecting, taking the name and registering "/" with SubPath, which catches
    // every object path, all succeed; it stops at the first failure.
    m_valid = m_connection.isConnected() && m_connection.registerService(m_name)
        && m_connection.registerVirtualObject(QStringLiteral("/"), m_object.get(), QDBusConnection::SubPath);
}

FakeDBusService::~FakeDBusService()
{
    // The object is unregistered before the connection it uses is closed.
    m_connection.unregisterObject(QStringLiteral("/"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeDBusService::emitSignal(
    const QString &path, const QString &interface, const QString &member, const QVariantList &arguments) const
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

QDBusConnection FakeDBusService::sessionBus()
{
    return QDBusConnection::sessionBus();
}

QString FakeDBusService::unusedName()
{
    return QStringLiteral("app.ondrel.test.Nobody_") + uniqueSuffix();
}

} // namespace ondrel::test
