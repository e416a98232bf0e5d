// SPDX-License-Identifier: MIT
#include "platform/AgentRegistration.h"

#include "config/AgentIdentity.h"
#include "os/process/LoginName.h"
#include "platform/KeyManager.h"
#include "platform/OndrelClient.h"
#include "platform/OndrelRegistrationCompletionClient.h"
#include "platform/RegistrationResponse.h"
#include "platform/RegistrationResponsePayload.h"
#include "wire/StrictBase64.h"
#include "wire/StrictJson.h"

namespace ondrel {

namespace {

// Put into the device description for a user, serial number or computer name that cannot be had.
const QString kUnknown = QStringLiteral("unknown");

} // namespace

AgentRegistration::AgentRegistration(HttpSession &session, QUrl baseURL, Settings settings,
    ComputerName computerName, std::shared_ptr<const KeyStore> keyStore, std::shared_ptr<Clock> clock)
    : m_session(&session)
    , m_baseURL(std::move(baseURL))
    , m_settings(std::move(settings))
    , m_computerName(std::move(computerName))
    , m_keyStore(std::move(keyStore))
    , m_clock(std::move(clock))
{ }

// A copy of *this goes into the static coroutine, so this object may be destroyed while the task
// runs; the HTTP session is held only by pointer and must outlive it.
QCoro::Task<RegistrationResult> AgentRegistration::registerAgent(
    QString agentId, QString registrationKey, std::optional<QString> serialNumber) const
{
    return run(*this, std::move(agentId), std::move(registrationKey), std::move(serialNumber));
}

QCoro::Task<QByteArray> AgentRegistration::sendRegistration(RegistrationRequest request) const
{
    return send(*this, std::move(request));
}

// (Arguments of co_await calls are named values: GCC 12 mishandles some temporaries there.)
QCoro::Task<RegistrationResult> AgentRegistration::run(AgentRegistration registration, QString agentId,
    QString registrationKey, std::optional<QString> serialNumber)
{
    // A key pair already stored under this tag is reused; only when the store has none is a new
    // one generated by the background call.
    const QString tag = QString::fromUtf16(keyPairTag);
    std::optional<KeyPair> pair = KeyManager::loadKeyPair(tag, *registration.m_keyStore);
    if (!pair)
        pair = co_await KeyManager::generateKeyPairInBackground(tag);
    // Only the public half is sent, as PEM; the private half stays here to decrypt the answer.
    const QString publicKey = KeyManager::publicKeyPEM(pair->publicKey);

    DeviceInformation device = co_await describeDevice(registration, std::move(serialNumber));
    // A registration always reports no last check-in and fingerprint version 0.
    RegistrationRequest request { agentId, publicKey, std::move(registrationKey), std::move(device),
        AgentInformation { std::nullopt, 0, agentVersion() } };
    // send() returns the Base64-decoded payload, which is ciphertext for this pair's public key.
    const QByteArray ciphertext = co_await send(registration, std::move(request));

    // Decrypts with the private key and decodes the JSON that carries the secret, nonce, project
    // id and instance id. Any failure throws before anything is stored.
    const RegistrationResponsePayload payload
        = RegistrationResponsePayload::fromJsonBytes(KeyManager::decrypt(ciphertext, pair->privateKey));
    // The completion call uses the secret just decrypted and sends the nonce back to the platform.
    const OndrelRegistrationCompletionClient completion(
        *registration.m_session, registration.m_baseURL, payload.secret, registration.m_clock);
    co_await completion.completeRegistration(agentId, payload.nonce, payload.projectId, payload.instanceId);

    // A failed write is logged by the settings; the next check-in then registers again.
    static_cast<void>(registration.m_settings.setBool(SettingsKey::IsRegistered, true));
    // IsRegistered is set only after completion succeeds, so a registration that fails partway
    // leaves it unset.
    co_return RegistrationResult { payload.secret, payload.projectId, payload.instanceId };
}

// Takes the registration by value, so the coroutine owns its state across each await.
QCoro::Task<QByteArray> AgentRegistration::send(AgentRegistration registration, RegistrationRequest request)
{
    const OndrelClient<RegistrationRequest, RegistrationResponse> client(
        *registration.m_session, registration.m_baseURL);
    const QString path = QStringLiteral("/registration");
    // The registration key is sent in its own header alongside the JSON body.
    HeaderFields headers { { REGISTRATION_KEY_HEADER, request.registrationKey } };
    const QByteArray body = StrictJson::encode(request.toJson());
    const std::optional<RegistrationResponse> answer
        = co_await client.post(path, body, std::move(headers), QueryItems());
    // An empty answer and a payload that is not strict Base64 both become noResponseError, so the
    // error carries no payload text.
    if (!answer)
        throw AgentRegistrationError(AgentRegistrationError::Case::noResponseError);
    std::optional<QByteArray> ciphertext = decodeStrictBase64(answer->payload);
    if (!ciphertext)
        throw AgentRegistrationError(AgentRegistrationError::Case::noResponseError);
    co_return std::move(*ciphertext);
}

QCoro::Task<DeviceInformation> AgentRegistration::describeDevice(
    AgentRegistration registration, std::optional<QString> serialNumber)
{
    // A managed username setting takes precedence over the effective login name; when both are
    // missing the user is "unknown".
    std::optional<QString> user = registration.m_settings.managedString(SettingsKey::Username);
    if (!user)
        user = effectiveLoginName();
    // The lookup may give none, and the computer name then becomes "unknown".
    const std::optional<QString> name = co_await registration.m_computerName.lookup();
    // The device type is always mac.
    co_return DeviceInformation { user.value_or(kUnknown), AgentDeviceType::mac,
        serialNumber.value_or(kUnknown), name.value_or(kUnknown) };
}

} // namespace ondrel
