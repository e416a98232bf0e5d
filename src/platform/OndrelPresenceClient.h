// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/OndrelAuthenticatedClient.h"
#include "platform/AgentPresenceRequest.h"
#include "platform/AgentPresenceResponse.h"

namespace ondrel {

/// The presence report. Built for one call.
class OndrelPresenceClient
{
public:
    using Client = OndrelAuthenticatedClient<AgentPresenceRequest, AgentPresenceResponse>;

    OndrelPresenceClient(HttpSession &session, QUrl baseURL, QString secret,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    /// Posts to "/" + agent identifier + "/presence". Failures as OndrelAuthenticatedClient::send.
    QCoro::Task<std::optional<AgentPresenceResponse>> postPresence(
        QString agentId, AgentPresenceRequest request, QString projectId, QString instanceId) const;

    const Client &client() const { return m_client; }

private:
    Client m_client;
};

} // namespace ondrel
