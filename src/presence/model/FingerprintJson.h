// SPDX-License-Identifier: MIT
#pragma once

// Array helpers shared by the fingerprint records' JSON readers and writers.

#include <QJsonArray>
#include <QList>

#include "wire/StrictJson.h"

namespace ondrel::fingerprintjson {

/// A required array of records, each decoded with T::fromJson(object, path); throws JsonDecodeError.
template<typename T> QList<T> requireRecords(const StrictJson &json, const QString &key)
{
    const QJsonArray array = json.requireArray(key);
    const QString arrayPath = json.pathOf(key);
    QList<T> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = StrictJson::pathOf(arrayPath, i);
        records.append(T::fromJson(StrictJson::objectElement(array.at(i), path), path));
    }
    return records;
}

template<typename T> QJsonArray toArray(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

} // namespace ondrel::fingerprintjson
