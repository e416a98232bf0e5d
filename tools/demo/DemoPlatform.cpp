// SPDX-License-Identifier: MIT
#include "DemoPlatform.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QTimeZone>
#include <QUuid>

namespace ondrel::demo {

namespace {

// Each call yields a new random UUID string without braces, so the registration key and the
// double's first argument never share a value.
QString freshToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

/// Seconds since 1 January 2001 UTC, the platform's time scale.
qint64 referenceSeconds(const QDateTime &moment)
{
    // A moment of 2001-01-02 00:00 UTC gives 86400; moments before the reference date give
    // negative values.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(moment);
}

// Builds one named rule holding a single condition of type internalIp, not inverted, with the CIDR
// range as its only argument and an empty rules array.
QJsonObject internalAddressRule(const QString &cidrRange)
{
    const QJsonObject condition {
        { QStringLiteral("type"), QStringLiteral("internalIp") },
        { QStringLiteral("arguments"),
            QJsonArray { QJsonObject {
                { QStringLiteral("name"), QStringLiteral("cidrRange") },
                { QStringLiteral("value"), cidrRange },
            } } },
        { QStringLiteral("rules"), QJsonArray() },
        { QStringLiteral("inverted"), false },
    };
    return QJsonObject {
        { QStringLiteral("name"), QStringLiteral("This machine's network") },
        { QStringLiteral("conditions"), QJsonArray { condition } },
    };
}

} // namespace

// Members are initialised in declaration order (options, registration key, double), so the key
// exists before the double is built.
DemoPlatform::DemoPlatform(DemoPlatformOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_registrationKey(freshToken())
    , m_double(freshToken(), QStringLiteral("demo-project"), QStringLiteral("demo-instance"))
{
    // An empty range (main passes one when --range is absent) becomes this machine's own network,
    // so the demo location matches this machine.
    if (m_options.cidrRange.isEmpty())
        m_options.cidrRange = machineRange();
    m_double.setRegistrationKey(m_registrationKey);
    // The file is built only after the range is settled, because fingerprintFile() reads
    // m_options.cidrRange for its rule.
    m_double.setFingerprintFile(fingerprintFile(), QByteArrayLiteral("\"demo-1\""));

    // Hands out the file's address with every check-in, valid for a month.
    const QJsonObject checkin {
        { QStringLiteral("enableDebug"), true },
        { QStringLiteral("reportSerials"), false },
        { QStringLiteral("fingerprintFileUrl"), m_double.fingerprintFileUrl().toString() },
        { QStringLiteral("urlExpiresAt"), referenceSeconds(QDateTime::currentDateTimeUtc().addDays(30)) },
    };
    // This answer is built once, here, so urlExpiresAt is fixed at construction time plus 30 days
    // on the reference-seconds scale, and every check-in returns the same bytes.
    m_double.setAnswer(
        QStringLiteral("/check-in"), { 200, QJsonDocument(checkin).toJson(QJsonDocument::Compact) });
    // Each time the double signals a call, passOnCalls drains and re-emits the recorded calls.
    connect(&m_double, &test::PlatformDouble::called, this, &DemoPlatform::passOnCalls);
}

// createdAt takes the current time on each call, so two calls a millisecond apart return different
// bytes.
QByteArray DemoPlatform::fingerprintFile() const
{
    const QJsonObject location {
        { QStringLiteral("fingerprintId"), QStringLiteral("demo-office") },
        { QStringLiteral("name"), m_options.locationName },
        { QStringLiteral("locationPoint"),
            QJsonObject { { QStringLiteral("locationId"), QStringLiteral("demo") } } },
        { QStringLiteral("rules"), QJsonArray { internalAddressRule(m_options.cidrRange) } },
    };
    const QJsonObject file {
        { QStringLiteral("fingerprintVersion"), 1 },
        { QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
        { QStringLiteral("fingerprints"), QJsonArray { location } },
    };
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

QJsonObject DemoPlatform::managedSettings() const
{
    return {
        { QStringLiteral("agentEndpoint"), endpoint().toString() },
        { QStringLiteral("registrationKey"), m_registrationKey },
        { QStringLiteral("debugEnabled"), true },
        { QStringLiteral("allowQuit"), true },
    };
}

// `error` is written only on failure and must then point to a string. QSaveFile writes to a
// temporary file and replaces `path` only on commit(), so a failed write leaves any existing file
// untouched.
bool DemoPlatform::writeManagedSettings(const QString &path, QString *error) const
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("Cannot create the folder of ") + path;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(managedSettings()).toJson());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString DemoPlatform::machineRange(const QList<QNetworkAddressEntry> &entries)
{
    for (const QNetworkAddressEntry &entry : entries) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
            continue;
        const int prefix
            = entry.prefixLength() >= 0 && entry.prefixLength() <= 32 ? entry.prefixLength() : 32;
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        return QHostAddress(ip.toIPv4Address() & mask).toString() + u'/' + QString::number(prefix);
    }
    return QStringLiteral("127.0.0.0/8");
}

// Only interfaces flagged as up contribute. The order of allInterfaces() decides which address is
// found first and so wins.
QString DemoPlatform::machineRange()
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            entries += interface.addressEntries();
    }
    return machineRange(entries);
}

// Example: a presence call whose JSON has fingerprintId "demo-office" and no problems gives
// "<method> <path> (location: demo-office)". A missing or non-string id gives "none". The method
// bytes are decoded as Latin-1.
QString DemoPlatform::describe(const test::PlatformDouble::Call &call)
{
    QString line = QString::fromLatin1(call.method) + u' ' + call.path;
    if (call.path.endsWith(u"/presence")) {
        const QJsonValue id = call.json().value(QStringLiteral("fingerprintId"));
        line += QStringLiteral(" (location: %1)").arg(id.isString() ? id.toString() : QStringLiteral("none"));
    }
    if (!call.problems.isEmpty())
        line += QStringLiteral(" REFUSED: ") + call.problems.join(QStringLiteral("; "));
    return line;
}

// The list is taken and cleared before anything is emitted, so each recorded call goes out once
// and the list does not build up.
void DemoPlatform::passOnCalls()
{
    const QList<test::PlatformDouble::Call> calls = m_double.calls();
    m_double.clearCalls();
    for (const test::PlatformDouble::Call &call : calls)
        Q_EMIT called(call);
}

} // namespace ondrel::demo
