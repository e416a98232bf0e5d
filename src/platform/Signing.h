// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ondrel {

/// One two-character lower-case hex string per byte ("0a", never "a" or "0A"), in order.
QStringList hexByteStrings(const QByteArray &bytes);

/**
 * The request hash: lower-case hex HMAC-SHA256, keyed with the UTF-8 bytes of `secret`
 * (an empty secret is an empty key), over the body followed directly by the decimal
 * timestamp. 64 characters; never fails.
 */
QString sign(const QString &secret, const QString &bodyText, qint64 timestamp);

/// The same over the body exactly as it travels, so no re-encoding can come between.
QString signBody(const QString &secret, const QByteArray &body, qint64 timestamp);

} // namespace ondrel
