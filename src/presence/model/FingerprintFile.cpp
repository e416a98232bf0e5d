// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintFile.h"

#include <exception>
#include <functional>

#include "presence/model/FingerprintCondition.h"
#include "presence/model/FingerprintJson.h"
#include "presence/model/FingerprintStringPool.h"
#include "wire/IsoDate.h"
#include "wire/JsonArrayMember.h"

namespace ondrel {

namespace {

const QString kFingerprintsKey = QStringLiteral("fingerprints");

std::function<std::optional<QDateTime>(QStringView)> dateParser(FingerprintDateRule dateRule)
{
    return dateRule == FingerprintDateRule::WithFraction ? IsoDate::parseWithFraction
                                                         : IsoDate::parseWholeSeconds;
}

/// The file's own members; its fingerprints are read before them, as they come first in error order.
FingerprintFile withFingerprints(
    QList<Fingerprint> fingerprints, const StrictJson &json, FingerprintDateRule dateRule)
{
    const qint64 version = json.requireInteger(QStringLiteral("fingerprintVersion"));
    return { std::move(fingerprints), version,
        json.requireDate(QStringLiteral("createdAt"), dateParser(dateRule)) };
}

/// Everything but the fingerprints.
QJsonObject ownMembers(const FingerprintFile &file, FingerprintDateRule dateRule)
{
    return {
        { QStringLiteral("fingerprintVersion"), file.fingerprintVersion },
        { QStringLiteral("createdAt"),
            dateRule == FingerprintDateRule::WithFraction ? IsoDate::formatWithFraction(file.createdAt)
                                                          : IsoDate::formatWholeSeconds(file.createdAt) },
    };
}

/// One element of the fingerprints array on its own, at the nesting depth it has in the file.
std::optional<QJsonValue> parseElement(QByteArrayView text)
{
    QByteArray wrapped;
    wrapped.reserve(text.size() + 4);
    wrapped.append("[[").append(text).append("]]");
    QJsonArray outer;
    try {
        outer = StrictJson::parseArray(wrapped);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
    const QJsonArray inner = outer.at(0).toArray();
    if (outer.size() != 1 || inner.size() != 1)
        return std::nullopt;
    return inner.at(0);
}

/**
 * Reads the file one fingerprint at a time: parsed whole, a file's document takes several
 * times the size of its text. None when the text cannot be read so, or has a fault
 * of its text (not of its content): reading it whole then reports what reading it whole
 * always reported.
 */
std::optional<FingerprintFile> fromJsonElements(const QByteArray &bytes, FingerprintDateRule dateRule)
{
    const std::optional<JsonArrayMember> split = JsonArrayMember::split(bytes, "fingerprints");
    if (!split)
        return std::nullopt;
    QJsonObject rest;
    try {
        rest = StrictJson::parseObject(split->rest);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
    QList<Fingerprint> fingerprints;
    fingerprints.reserve(split->elements.size());
    FingerprintStringPool pool;
    // The first content fault stands only when the whole text is JSON.
    std::exception_ptr firstFault;
    for (qsizetype i = 0; i < split->elements.size(); ++i) {
        const std::optional<QJsonValue> element = parseElement(split->elements.at(i));
        if (!element)
            return std::nullopt;
        if (firstFault)
            continue;
        try {
            const QString path = StrictJson::pathOf(kFingerprintsKey, i);
            Fingerprint fingerprint = Fingerprint::fromJson(StrictJson::objectElement(*element, path), path);
            pool.share(fingerprint);
            fingerprints.append(std::move(fingerprint));
        } catch (const JsonDecodeError &) {
            firstFault = std::current_exception();
            fingerprints = {};
        }
    }
    if (firstFault)
        std::rethrow_exception(firstFault);
    return withFingerprints(std::move(fingerprints), StrictJson(rest), dateRule);
}

} // namespace

QJsonObject FingerprintFile::toJson(FingerprintDateRule dateRule) const
{
    QJsonObject object = ownMembers(*this, dateRule);
    object.insert(kFingerprintsKey, fingerprintjson::toArray(fingerprints));
    return object;
}

QByteArray FingerprintFile::toJsonBytes(FingerprintDateRule dateRule) const
{
    // The writer orders an object's keys, and "fingerprints" comes last: the other members
    // written alone give the start of the text.
    QByteArray json = StrictJson::encode(ownMembers(*this, dateRule));
    json.chop(1);
    json += ",\"fingerprints\":[";
    for (qsizetype i = 0; i < fingerprints.size(); ++i) {
        if (i > 0)
            json += ',';
        json += StrictJson::encode(fingerprints.at(i).toJson());
    }
    json += "]}";
    return json;
}

FingerprintFile FingerprintFile::fromJson(const QJsonObject &object, FingerprintDateRule dateRule)
{
    const StrictJson json(object);
    QList<Fingerprint> fingerprints = fingerprintjson::requireRecords<Fingerprint>(json, kFingerprintsKey);
    FingerprintStringPool pool;
    for (Fingerprint &fingerprint : fingerprints)
        pool.share(fingerprint);
    return withFingerprints(std::move(fingerprints), json, dateRule);
}

FingerprintFile FingerprintFile::fromJsonBytes(const QByteArray &bytes, FingerprintDateRule dateRule)
{
    if (std::optional<FingerprintFile> file = fromJsonElements(bytes, dateRule))
        return *std::move(file);
    return fromJson(StrictJson::parseObject(bytes), dateRule);
}

} // namespace ondrel
