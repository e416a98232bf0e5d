// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ondrel {

/// Answer of the registration call.
struct RegistrationResponse
{
    /// Base64 of the RSA ciphertext of a RegistrationResponsePayload.
    QString payload;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static RegistrationResponse fromJson(const QJsonObject &object);
    static RegistrationResponse fromJsonBytes(const QByteArray &body);

    bool operator==(const RegistrationResponse &other) const = default;
};

} // namespace ondrel
