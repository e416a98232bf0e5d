// SPDX-License-Identifier: MIT
#include "platform/OndrelCheckinClient.h"

namespace ondrel {

// Only forwards everything to the signed client; nothing is sent here.
OndrelCheckinClient::OndrelCheckinClient(
    HttpSession &session, QUrl baseURL, QString secret, std::shared_ptr<Clock> clock)
    : m_client(session, std::move(baseURL), std::move(secret), std::move(clock))
{ }

QCoro::Task<std::optional<AgentCheckinResponse>> OndrelCheckinClient::postCheckin(
    QString agentId, AgentCheckinRequest request, QString projectId, QString instanceId) const
{
    // agentId goes in as it is; a "/" inside it survives callUrl's encoding and adds a path
    // segment.
    return m_client.send(QLatin1Char('/') + agentId + QStringLiteral("/check-in"), std::move(request),
        std::move(projectId), std::move(instanceId));
}

} // namespace ondrel
