// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QDBusConnection;

namespace ondrel::test {

/**
 * A private D-Bus session bus without service activation, and on it a gnome-keyring-daemon
 * whose login keyring lives under `root` and is unlocked with a fixed password, as
 * scripts/with-test-session starts one. The keyring daemon can be ended and started again
 * over the same keyring files; with no activation, the service name stays unowned between.
 */
class KeyringDaemon
{
public:
    explicit KeyringDaemon(QString root);
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;

    /// Starts the bus, then the keyring daemon; true once it owns the Secret Service name.
    bool start();
    /// True once the daemon has ended and the name has no owner.
    bool stopKeyring();
    /// True once a new daemon over the same files owns the name, its keyring unlocked.
    bool startKeyring();

    /// `base` with the private bus as the session bus.
    QProcessEnvironment environment(QProcessEnvironment base) const;

private:
    bool startBus();
    bool ownsSecretService() const;
    QString connectionName() const;
    QString path(const QString &name) const;

    QString m_root;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_connection;
};

} // namespace ondrel::test
