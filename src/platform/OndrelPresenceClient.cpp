// SPDX-License-Identifier: MIT
#include "platform/OndrelPresenceClient.h"

namespace ondrel {

// Every argument is forwarded to the wrapped client; nothing else is stored here.
OndrelPresenceClient::OndrelPresenceClient(
    HttpSession &session, QUrl baseURL, QString secret, std::shared_ptr<Clock> clock)
    : m_client(session, std::move(baseURL), std::move(secret), std::move(clock))
{ }

QCoro::Task<std::optional<AgentPresenceResponse>> OndrelPresenceClient::postPresence(
    QString agentId, AgentPresenceRequest request, QString projectId, QString instanceId) const
{
    // The path is built as given, e.g. agent "a1" yields "/a1/presence"; the request and
    // identifiers are moved through to send.
    return m_client.send(QLatin1Char('/') + agentId + QStringLiteral("/presence"), std::move(request),
        std::move(projectId), std::move(instanceId));
}

} // namespace ondrel
