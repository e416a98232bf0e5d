// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace ondrel::test {

/**
 * A D-Bus service of the test's own on the session bus, under a name unique to this test
 * (on a connection of its own, so its calls and signals travel through the bus like a real
 * peer's). Every method call to any object goes to the handler, whose answer is sent back;
 * an answer of type Invalid sends nothing, as a hung service would.
 */
class FakeDBusService
{
public:
    using Handler = std::function<QDBusMessage(const QDBusMessage &call)>;

    /// Takes `name` on the bus, or a name of its own when empty: a service that comes back after
    /// another one left is a new FakeDBusService under the name of the first.
    explicit FakeDBusService(Handler handler, QString name = {});
    ~FakeDBusService();
    FakeDBusService(const FakeDBusService &) = delete;
    FakeDBusService &operator=(const FakeDBusService &) = delete;

    /// False when no session bus is reachable; the test skips then.
    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    QDBusConnection connection() const { return m_connection; }

    /// "<member>" of every call received, in order.
    QStringList calls() const { return m_calls; }

    /// Sends a signal from the service, as from the real one.
    void emitSignal(const QString &path, const QString &interface, const QString &member,
        const QVariantList &arguments) const;

    /// The session bus itself, for the code under test.
    static QDBusConnection sessionBus();
    /// A name no one owns on the session bus.
    static QString unusedName();

private:
    class Object;

    QString m_connectionName;
    QDBusConnection m_connection;
    QString m_name;
    bool m_valid = false;
    Handler m_handler;
    QStringList m_calls;
    std::unique_ptr<Object> m_object;
};

} // namespace ondrel::test
