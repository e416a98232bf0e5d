// SPDX-License-Identifier: MIT
#include "agent/AgentLogText.h"

namespace ondrel::AgentLogText {

QString date(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString serials(const QStringList &serialNumbers)
{
    QStringList quoted;
    for (const QString &serial : serialNumbers)
        quoted.append(u'"' + serial + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QString peripherals(const QList<PeripheralInfo> &peripherals)
{
    QStringList entries;
    for (const PeripheralInfo &info : peripherals)
        entries.append(info.serialNumber + QStringLiteral(" (") + info.productName + QStringLiteral(", ")
            + info.icon + u')');
    return u'[' + entries.join(QStringLiteral(", ")) + u']';
}

QString fingerprintId(const std::optional<Fingerprint> &fingerprint)
{
    return fingerprint ? fingerprint->fingerprintId : QStringLiteral("nil");
}

QString httpResponse(const HttpResponse &response)
{
    return QStringLiteral("status %1 from %2")
        .arg(response.statusCode)
        .arg(response.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}

} // namespace ondrel::AgentLogText
