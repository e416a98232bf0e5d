// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ondrel {

/// The decrypted registration answer.
struct RegistrationResponsePayload
{
    // The order of these four fields matters: fromJson fills them positionally by aggregate
    // initialisation.
    QString secret;
    QString projectId;
    QString instanceId;
    QString nonce;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static RegistrationResponsePayload fromJson(const QJsonObject &object);
    static RegistrationResponsePayload fromJsonBytes(const QByteArray &body);

    // The defaulted comparison checks all four strings member by member.
    bool operator==(const RegistrationResponsePayload &other) const = default;
};

} // namespace ondrel
