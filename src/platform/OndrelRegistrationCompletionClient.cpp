// SPDX-License-Identifier: MIT
#include "platform/OndrelRegistrationCompletionClient.h"

namespace ondrel {

// Every argument is forwarded to the wrapped client; nothing else is stored here.
OndrelRegistrationCompletionClient::OndrelRegistrationCompletionClient(
    HttpSession &session, QUrl baseURL, QString secret, std::shared_ptr<Clock> clock)
    : m_client(session, std::move(baseURL), std::move(secret), std::move(clock))
{ }

QCoro::Task<std::optional<RegistrationCompletionResponse>>
OndrelRegistrationCompletionClient::completeRegistration(
    QString agentId, QString nonce, QString projectId, QString instanceId) const
{
    // The body is built here from the nonce alone, so callers pass only the nonce; e.g. agent "a1"
    // posts to "/a1/complete-registration".
    return m_client.send(QLatin1Char('/') + agentId + QStringLiteral("/complete-registration"),
        RegistrationCompletionRequest { std::move(nonce) }, std::move(projectId), std::move(instanceId));
}

} // namespace ondrel
