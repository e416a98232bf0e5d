// SPDX-License-Identifier: MIT
#include "platform/OndrelLogClient.h"

namespace ondrel {

// Every argument is forwarded to the wrapped client; nothing else is stored here.
OndrelLogClient::OndrelLogClient(
    HttpSession &session, QUrl baseURL, QString secret, std::shared_ptr<Clock> clock)
    : m_client(session, std::move(baseURL), std::move(secret), std::move(clock))
{ }

QCoro::Task<std::optional<AgentLogResponse>> OndrelLogClient::postLogs(
    QString agentId, AgentLogRequest request, QString projectId, QString instanceId) const
{
    // The path is built as given, e.g. agent "a1" yields "/a1/log"; the request and identifiers
    // are moved through.
    return m_client.send(QLatin1Char('/') + agentId + QStringLiteral("/log"), std::move(request),
        std::move(projectId), std::move(instanceId));
}

} // namespace ondrel
