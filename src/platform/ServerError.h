// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ondrel {

/// The platform's error body. `statusCode` is the platform's own code, not the HTTP status.
struct ServerError
{
    qint64 statusCode = 0;
    QString message;
    std::optional<QString> defaultMessage;

    /// "defaultMessage" only when it holds a value.
    QJsonObject toJson() const;
    /// Throws JsonDecodeError: "statusCode" (an integer) and "message" are required.
    static ServerError fromJson(const QJsonObject &object, const QString &path = {});
    /// Throws JsonDecodeError also when the body is not a JSON object.
    static ServerError fromJsonBytes(const QByteArray &body);

    bool operator==(const ServerError &other) const = default;
};

} // namespace ondrel
