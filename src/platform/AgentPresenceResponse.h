// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace ondrel {

/// Answer of the presence report: no fields; its content is not used.
struct AgentPresenceResponse
{
    QJsonObject toJson() const { return {}; }
    /// Any well-formed JSON text decodes; throws JsonDecodeError when the body is not JSON.
    static AgentPresenceResponse fromJsonBytes(const QByteArray &body);
};

} // namespace ondrel
