// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ondrel {

/// Body of the signed registration completion: the nonce of the payload, unchanged.
struct RegistrationCompletionRequest
{
    QString nonce;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static RegistrationCompletionRequest fromJson(const QJsonObject &object);
    static RegistrationCompletionRequest fromJsonBytes(const QByteArray &body);

    bool operator==(const RegistrationCompletionRequest &other) const = default;
};

} // namespace ondrel
