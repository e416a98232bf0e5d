// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/OndrelAuthenticatedClient.h"
#include "platform/AgentCheckinRequest.h"
#include "platform/AgentCheckinResponse.h"

namespace ondrel {

/// The check-in call. Built for one call.
class OndrelCheckinClient
{
public:
    using Client = OndrelAuthenticatedClient<AgentCheckinRequest, AgentCheckinResponse>;

    OndrelCheckinClient(HttpSession &session, QUrl baseURL, QString secret,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    /// Posts to "/" + agent identifier + "/check-in". Failures as OndrelAuthenticatedClient::send.
    QCoro::Task<std::optional<AgentCheckinResponse>> postCheckin(
        QString agentId, AgentCheckinRequest request, QString projectId, QString instanceId) const;

    const Client &client() const { return m_client; }

private:
    Client m_client;
};

} // namespace ondrel
