// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "async/Clock.h"
#include "config/Settings.h"
#include "os/desktop/ComputerName.h"
#include "platform/AgentRegistrationError.h"
#include "platform/EmptyKeyStore.h"
#include "platform/RegistrationRequest.h"

namespace ondrel {

class HttpSession;

/// What a registration hands back, to be stored by the caller.
struct RegistrationResult
{
    QString secret; ///< the agent secret (for the keychain)
    QString projectId; ///< stored as "projectID"
    QString instanceId; ///< stored as "instanceID"

    bool operator==(const RegistrationResult &other) const = default;
};

/**
 * Registers the agent with the platform: a fresh RSA pair, the unsigned "/registration"
 * call with the registration key, the decrypted answer, the signed completion call, and
 * then the setting "isRegistered". Built for one registration; cheap to copy, and it may
 * be dropped while a call runs (the HTTP session may not).
 *
 * Writes no log line; no error it throws names the registration key, the secret or the
 * decrypted answer.
 */
class AgentRegistration
{
public:
    /// The application tag of the registration's key pair.
    static constexpr const char16_t *keyPairTag = u"app.ondrel.ondrelagent";
    static constexpr QLatin1StringView REGISTRATION_KEY_HEADER { "x-ondrel-agent-registrationkey" };

    AgentRegistration(HttpSession &session, QUrl baseURL, Settings settings,
        ComputerName computerName = ComputerName(),
        std::shared_ptr<const KeyStore> keyStore = std::make_shared<EmptyKeyStore>(),
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    const QUrl &baseURL() const { return m_baseURL; }

    /**
     * Runs the whole registration. `serialNumber` is the machine's, none when unknown.
     * On success "isRegistered" is true (a failed write of it does not fail the call: the
     * platform holds the registration, and the next check-in registers again); on failure
     * nothing is stored or changed. Throws KeyManagerError, AgentRegistrationError,
     * OndrelClientError, TransportError or JsonDecodeError.
     */
    QCoro::Task<RegistrationResult> registerAgent(
        QString agentId, QString registrationKey, std::optional<QString> serialNumber) const;

    /// Posts the request to "/registration" with the registration-key header and returns
    /// the ciphertext of the answer's payload. Throws AgentRegistrationError noResponseError
    /// for an empty answer or a payload that is not strict Base64, else as OndrelClient::post.
    QCoro::Task<QByteArray> sendRegistration(RegistrationRequest request) const;

private:
    static QCoro::Task<RegistrationResult> run(AgentRegistration registration, QString agentId,
        QString registrationKey, std::optional<QString> serialNumber);
    static QCoro::Task<QByteArray> send(AgentRegistration registration, RegistrationRequest request);
    /// The setting "username" else the login name, the serial number, and the computer
    /// name; "unknown" for any that cannot be had.
    static QCoro::Task<DeviceInformation> describeDevice(
        AgentRegistration registration, std::optional<QString> serialNumber);

    HttpSession *m_session;
    QUrl m_baseURL;
    Settings m_settings;
    ComputerName m_computerName;
    std::shared_ptr<const KeyStore> m_keyStore;
    std::shared_ptr<Clock> m_clock;
};

} // namespace ondrel
