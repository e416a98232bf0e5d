// SPDX-License-Identifier: MIT
#include "support/KeyringDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include "support/StateWait.h"

using namespace Qt::StringLiterals;

namespace ondrel::test {

namespace {

// No <servicedir>: a name nobody owns stays unowned, nothing is started on demand.
constexpr const char *kBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

KeyringDaemon::KeyringDaemon(QString root)
    : m_root(std::move(root))
{ }

KeyringDaemon::~KeyringDaemon()
{
    // The keyring daemon is ended while the bus still runs, so its name can be released. Then our
    // connection is dropped and removed by name before the bus process is ended.
    stopKeyring();
    m_connection.reset();
    QDBusConnection::disconnectFromBus(connectionName());
    m_bus.terminate();
    m_bus.waitForFinished();
}

bool KeyringDaemon::start()
{
    // Each folder is created under the root. Any failure returns false before a process is
    // launched.
    for (const QString &folder : { u"home"_s, u"data"_s, u"config"_s, u"runtime"_s, u"bus"_s }) {
        if (!QDir().mkpath(path(folder)))
            return false;
    }
    // The runtime folder is limited to its owner, the 0700 mode that XDG_RUNTIME_DIR requires.
    QFile::setPermissions(path(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return startBus() && startKeyring();
}

bool KeyringDaemon::startBus()
{
    QFile configuration(path(u"bus.conf"_s));
    if (!configuration.open(QIODevice::WriteOnly))
        return false;
    // The bus folder fills the listen directory, so the bus socket lives under root/bus.
    configuration.write(QString::fromLatin1(kBusConfiguration).arg(path(u"bus"_s)).toUtf8());
    configuration.close();

    // --print-address=1 writes the bus address to standard output, and the first line read below
    // is that address.
    m_bus.start(u"dbus-daemon"_s,
        { u"--nofork"_s, u"--print-address=1"_s, u"--config-file="_s + configuration.fileName() });
    if (!m_bus.waitForStarted())
        return false;
    // Without the address line within kStateWaitMs, no connection can be made, so the start fails.
    if (!QTest::qWaitFor([this] { return m_bus.canReadLine(); }, kStateWaitMs))
        return false;
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    m_connection
        = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, connectionName()));
    return m_connection->isConnected();
}

bool KeyringDaemon::startKeyring()
{
    // The environment starts from the system one with the session bus pointed at the private bus.
    // Home and the XDG folders are then moved under root, so each restart finds the same keyring
    // files.
    QProcessEnvironment environment = this->environment(QProcessEnvironment::systemEnvironment());
    environment.insert(u"HOME"_s, path(u"home"_s));
    environment.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
    m_keyring.setProcessEnvironment(environment);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    // The password on standard input creates the login keyring at the first start and
    // unlocks the same files at every later one, without a prompt.
    m_keyring.start(
        u"gnome-keyring-daemon"_s, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
    if (!m_keyring.waitForStarted())
        return false;
    m_keyring.write("ondrel-test");
    m_keyring.closeWriteChannel();
    // The wait ends when the name is owned or when the daemon exits. The second check tells the
    // two apart, so an early exit returns false.
    return QTest::qWaitFor(
               [this] { return ownsSecretService() || m_keyring.state() == QProcess::NotRunning; },
               kStateWaitMs)
        && ownsSecretService();
}

bool KeyringDaemon::stopKeyring()
{
    // A daemon that is already stopped counts as stopped only if the name is free.
    if (m_keyring.state() == QProcess::NotRunning)
        return !ownsSecretService();
    m_keyring.terminate();
    if (!m_keyring.waitForFinished(kStateWaitMs))
        return false;
    // After the process ends, ownership is polled until the bus no longer lists the name.
    return QTest::qWaitFor([this] { return !ownsSecretService(); }, kStateWaitMs);
}

QProcessEnvironment KeyringDaemon::environment(QProcessEnvironment base) const
{
    base.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    return base;
}

bool KeyringDaemon::ownsSecretService() const
{
    // This is false with no connection or a dropped one. Otherwise it asks the bus whether the
    // Secret Service name has an owner.
    return m_connection && m_connection->isConnected()
        && m_connection->interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value();
}

// One connection name per bus: Qt hands out an open connection again by its name.
QString KeyringDaemon::connectionName() const
{
    return u"ondrel-keyring-daemon:"_s + m_root;
}

QString KeyringDaemon::path(const QString &name) const
{
    return m_root + u'/' + name;
}

} // namespace ondrel::test
