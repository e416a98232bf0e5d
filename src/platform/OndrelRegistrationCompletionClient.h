// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/OndrelAuthenticatedClient.h"
#include "platform/RegistrationCompletionRequest.h"
#include "platform/RegistrationCompletionResponse.h"

namespace ondrel {

/// The signed confirmation that ends a registration. Built for one call.
class OndrelRegistrationCompletionClient
{
public:
    using Client = OndrelAuthenticatedClient<RegistrationCompletionRequest, RegistrationCompletionResponse>;

    OndrelRegistrationCompletionClient(HttpSession &session, QUrl baseURL, QString secret,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    /// Posts to "/" + agent identifier + "/complete-registration". Failures as
    /// OndrelAuthenticatedClient::send.
    QCoro::Task<std::optional<RegistrationCompletionResponse>> completeRegistration(
        QString agentId, QString nonce, QString projectId, QString instanceId) const;

    const OndrelAuthenticatedClient<RegistrationCompletionRequest, RegistrationCompletionResponse> &
    client() const
    {
        return m_client;
    }

private:
    Client m_client;
};

} // namespace ondrel
