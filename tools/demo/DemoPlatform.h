// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QString>
#include <QUrl>

#include "support/PlatformDouble.h"

namespace ondrel::demo {

struct DemoPlatformOptions
{
    QString locationName = QStringLiteral("Demo office");
    /// The IPv4 range of the location; empty: DemoPlatform::machineRange().
    QString cidrRange = {};
};

/**
 * A platform for trying the agent out on this machine: the tests' platform double on
 * 127.0.0.1 (port chosen by the system) with a fresh secret and registration key, a check-in
 * answer that hands out its fingerprint file, and that file holding one location whose
 * internal-address rule matches this machine.
 *
 * Each call is passed on through called() once answered and then dropped, so that a long
 * run does not grow.
 */
class DemoPlatform : public QObject
{
    Q_OBJECT

public:
    explicit DemoPlatform(DemoPlatformOptions options = {}, QObject *parent = nullptr);

    bool isListening() const { return m_double.isListening(); }
    /// The agent's endpoint: http://127.0.0.1:<port>/api.
    QUrl endpoint() const { return m_double.endpoint(); }
    QString registrationKey() const { return m_registrationKey; }
    QString locationName() const { return m_options.locationName; }
    QString cidrRange() const { return m_options.cidrRange; }
    QByteArray fingerprintFile() const;

    /// The organisation's settings that point an agent here (the managed.json object).
    QJsonObject managedSettings() const;
    /// Writes managedSettings() to `path`, making its folder; false and `error` set on failure.
    bool writeManagedSettings(const QString &path, QString *error) const;

    /// The double itself, for what the options do not cover.
    test::PlatformDouble &platform() { return m_double; }

    /// The range that puts this machine in the location: the network of the first IPv4
    /// address of `entries` that is neither loopback nor link-local; "127.0.0.0/8" when
    /// there is none (the agent then matches through its loopback address).
    static QString machineRange(const QList<QNetworkAddressEntry> &entries);
    /// machineRange() over the addresses of this machine's interfaces that are up.
    static QString machineRange();

    /// One line on a call, for a person watching: method, path, and what it carried.
    static QString describe(const test::PlatformDouble::Call &call);

Q_SIGNALS:
    void called(const ondrel::test::PlatformDouble::Call &call);

private:
    void passOnCalls();

    DemoPlatformOptions m_options;
    QString m_registrationKey;
    test::PlatformDouble m_double;
};

} // namespace ondrel::demo
