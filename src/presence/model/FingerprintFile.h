// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include "presence/model/Fingerprint.h"

namespace ondrel {

/// Text form of `createdAt`: a download carries a fraction of a second, the disk copy whole seconds.
enum class FingerprintDateRule { WithFraction, WholeSeconds };

/// The rule set the platform hands out.
struct FingerprintFile
{
    QList<Fingerprint> fingerprints;
    qint64 fingerprintVersion = 0;
    QDateTime createdAt;

    QJsonObject toJson(FingerprintDateRule dateRule) const;
    /// Compact JSON: the bytes StrictJson::encode(toJson()) gives, made one fingerprint at a time.
    QByteArray toJsonBytes(FingerprintDateRule dateRule) const;
    /// Throws JsonDecodeError; any failure anywhere fails the whole file. Equal texts share one copy.
    static FingerprintFile fromJson(const QJsonObject &object, FingerprintDateRule dateRule);
    static FingerprintFile fromJsonBytes(const QByteArray &bytes, FingerprintDateRule dateRule);
};

} // namespace ondrel
