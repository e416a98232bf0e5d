// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintFile.h"

#include "presence/model/FingerprintCondition.h"
#include "presence/model/FingerprintJson.h"
#include "wire/IsoDate.h"

namespace ondrel {

QJsonObject FingerprintFile::toJson(FingerprintDateRule dateRule) const
{
    return {
        { QStringLiteral("fingerprints"), fingerprintjson::toArray(fingerprints) },
        { QStringLiteral("fingerprintVersion"), fingerprintVersion },
        { QStringLiteral("createdAt"),
            dateRule == FingerprintDateRule::WithFraction ? IsoDate::formatWithFraction(createdAt)
                                                          : IsoDate::formatWholeSeconds(createdAt) },
    };
}

FingerprintFile FingerprintFile::fromJson(const QJsonObject &object, FingerprintDateRule dateRule)
{
    const StrictJson json(object);
    return {
        fingerprintjson::requireRecords<Fingerprint>(json, QStringLiteral("fingerprints")),
        json.requireInteger(QStringLiteral("fingerprintVersion")),
        json.requireDate(QStringLiteral("createdAt"),
            dateRule == FingerprintDateRule::WithFraction ? IsoDate::parseWithFraction
                                                          : IsoDate::parseWholeSeconds),
    };
}

FingerprintFile FingerprintFile::fromJsonBytes(const QByteArray &bytes, FingerprintDateRule dateRule)
{
    return fromJson(StrictJson::parseObject(bytes), dateRule);
}

} // namespace ondrel
