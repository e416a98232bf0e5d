// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace ondrel {

/// Answer of the log upload: no fields. Any well-formed JSON text decodes.
struct AgentLogResponse
{
    QJsonObject toJson() const { return {}; }
    /// Throws JsonDecodeError when the body is not JSON.
    static AgentLogResponse fromJsonBytes(const QByteArray &body);
};

} // namespace ondrel
