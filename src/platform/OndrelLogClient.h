// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/OndrelAuthenticatedClient.h"
#include "logging/AgentLogRequest.h"
#include "logging/AgentLogResponse.h"

namespace ondrel {

/// The log upload. Built for one call.
class OndrelLogClient
{
public:
    using Client = OndrelAuthenticatedClient<AgentLogRequest, AgentLogResponse>;

    OndrelLogClient(HttpSession &session, QUrl baseURL, QString secret,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    /// Posts to "/" + agent identifier + "/log". Failures as OndrelAuthenticatedClient::send.
    QCoro::Task<std::optional<AgentLogResponse>> postLogs(
        QString agentId, AgentLogRequest request, QString projectId, QString instanceId) const;

    const Client &client() const { return m_client; }

private:
    Client m_client;
};

} // namespace ondrel
