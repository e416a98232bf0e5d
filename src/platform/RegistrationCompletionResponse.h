// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace ondrel {

/// Answer of the registration completion: no fields; its content is not used.
struct RegistrationCompletionResponse
{
    QJsonObject toJson() const { return {}; }
    /// Any well-formed JSON text decodes; throws JsonDecodeError when the body is not JSON.
    static RegistrationCompletionResponse fromJsonBytes(const QByteArray &body);
};

} // namespace ondrel
