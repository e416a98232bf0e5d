// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

#include "wire/JsonDecodeError.h"

namespace ondrel {

/**
 * Strict reading of JSON objects: required keys must be present and non-null and of the
 * right JSON type; integers must be whole and fit 64 bits, read exactly from the number's
 * text; booleans only as true/false. Unknown keys are ignored. Every failure throws
 * JsonDecodeError naming the path.
 */
class StrictJson
{
public:
    /// A reader over one object; `path` names it in errors ("fingerprints[0].rules").
    StrictJson(QJsonObject object, QString path = {});

    QString requireString(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    qint64 requireInteger(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    bool requireBool(const QString &key) const;
    std::optional<bool> optionalBool(const QString &key) const;
    QJsonObject requireObject(const QString &key) const;
    std::optional<QJsonObject> optionalObject(const QString &key) const;
    QJsonArray requireArray(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;
    /// A date as text in the given rule (a parser such as IsoDate::parseWholeSeconds).
    QDateTime requireDate(
        const QString &key, const std::function<std::optional<QDateTime>(QStringView)> &rule) const;

    /// The path of a member, for nested readers.
    QString pathOf(const QString &key) const;
    static QString pathOf(const QString &arrayPath, qsizetype index);

    /// Element readers for arrays.
    static QJsonObject objectElement(const QJsonValue &value, const QString &path);
    static QString stringElement(const QJsonValue &value, const QString &path);

    /// Parses a body that must be one JSON object. Numbers must follow the JSON grammar, and
    /// a number that can only be read as an integer it does not equal fails the body.
    static QJsonObject parseObject(const QByteArray &body);
    /// Parses a body that must be one JSON array, under the same rules.
    static QJsonArray parseArray(const QByteArray &body);
    /// True when the body is any well-formed JSON text, scalars included.
    static bool isWellFormed(const QByteArray &body);
    /// Compact JSON of an object (key order is the writer's).
    static QByteArray encode(const QJsonObject &object);

private:
    QJsonValue present(const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};

} // namespace ondrel
