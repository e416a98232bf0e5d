// SPDX-License-Identifier: MIT
// Check-in and registration of the Agent.
#include "agent/Agent.h"

#include <QPointer>
#include <QScopeGuard>

#include "agent/KeychainUnavailableError.h"
#include "agent/PlatformConfiguration.h"
#include "async/Attempt.h"
#include "config/AgentIdentity.h"
#include "os/crash/ReportedError.h"
#include "platform/AgentRegistration.h"
#include "platform/AgentRegistrationError.h"
#include "platform/OndrelCheckinClient.h"
#include "platform/OndrelClientError.h"
#include "wire/Error.h"

namespace ondrel {

namespace {

/// The platform no longer knows this agent, or no longer accepts its secret.
bool asksForRegistration(const std::exception_ptr &failure)
{
    const auto byStatus = [](const OndrelClientError &error) {
        if (error.errorCase() != OndrelClientError::Case::serverError)
            return false;
        const qint64 code = error.serverErrorBody()->statusCode;
        return code == 401 || code == 403 || code == 404 || code == 412;
    };
    return inspectFailure<OndrelClientError>(failure, byStatus, false);
}

} // namespace

void Agent::checkin()
{
    startUnlessRunning(m_checkinRunning, &Agent::runCheckinTask, QStringLiteral("Check-in task"));
}

QCoro::Task<> Agent::runCheckinTask()
{
    const QPointer<Agent> self(this);

    // A registration under way is joined rather than started a second time.
    if (m_registration.isRunning() || !m_settings.boolean(SettingsKey::IsRegistered)) {
        const Attempt<void> registered = co_await attempt(registerAgent());
        if (!self)
            co_return;
        if (registered.failed()) {
            const ReportedError reported = ReportedError::from(registered.failure());
            m_osLogger.error(QStringLiteral("Failed to register - ") + reported.value);
            m_reporter.captureMessage(QStringLiteral("Failed to register agent"));
            m_reporter.captureError(reported);
            co_return;
        }
    }

    const Attempt<void> checkedIn = co_await attempt(checkinCall());
    if (!self)
        co_return;
    if (checkedIn.failed()) {
        const QString description = describe(checkedIn.failure());
        m_osLogger.error(QStringLiteral("Error during check in ") + description);
        error(QStringLiteral("Error during check in ") + description);
        co_return;
    }
    setLastCheckin(m_clock->now());
}

QCoro::Task<> Agent::registerAgent()
{
    return m_registration.join();
}

QCoro::Task<> Agent::runRegistration()
{
    const QPointer<Agent> self(this);
    const PlatformConfiguration configuration = PlatformConfiguration::read(m_settings);
    if (configuration.registrationKeyUnusable)
        m_osLogger.error(
            QStringLiteral("The setting \"registrationKey\" holds a control character and is not used"));
    if (!configuration.endpoint || !configuration.registrationKey) {
        m_osLogger.error(QStringLiteral("Missing endpoint or registration key - ")
            + configuration.endpointItem() + QStringLiteral(" or ") + configuration.registrationKeyItem());
        m_reporter.captureMessage(QStringLiteral("Missing endpoint (") + configuration.endpointItem()
            + QStringLiteral(") or registration key (") + configuration.registrationKeyItem() + u')');
        throw AgentRegistrationError(AgentRegistrationError::Case::noConfigurationError);
    }

    const AgentRegistration registration(m_session, *configuration.endpoint, m_settings, m_computerName,
        std::make_shared<EmptyKeyStore>(), m_clock);
    const QString agent = agentID(m_settings);
    const QString key = *configuration.registrationKey;
    const std::optional<QString> serialNumber = m_machineState->serialNumber();
    const RegistrationResult result = co_await registration.registerAgent(agent, key, serialNumber);
    if (!self)
        co_return;

    const bool stored = co_await m_storeSecret(result.secret);
    if (!self)
        co_return;
    if (!stored)
        m_osLogger.error(QStringLiteral("Failed to store the agent secret in the keychain"));
    // A failed write is logged by the settings; the next check-in then finds the
    // identifiers missing and registers again.
    static_cast<void>(m_settings.setString(SettingsKey::ProjectId, result.projectId));
    static_cast<void>(m_settings.setString(SettingsKey::InstanceId, result.instanceId));
}

QCoro::Task<> Agent::registerAgain()
{
    // A registration under way decides the flag itself; clearing it now could undo its work.
    // Left set by a failed write (logged by the settings), it changes nothing: this
    // registration runs all the same.
    if (!m_registration.isRunning())
        static_cast<void>(m_settings.setBool(SettingsKey::IsRegistered, false));
    co_await registerAgent();
}

QCoro::Task<> Agent::checkinCall()
{
    const QPointer<Agent> self(this);
    for (;;) {
        const std::optional<CheckinCall> call = co_await prepareCheckin();
        if (!self || !call)
            co_return;
        if (!m_checkinExchange.isRunning())
            m_checkinOnItsWay = *call;
        // The same check-in sent again would go out byte for byte the same, which a platform
        // that refuses replays refuses: the one on its way answers this caller too.
        if (m_checkinOnItsWay == *call) {
            co_await m_checkinExchange.join();
            co_return;
        }
        // Another check-in is on its way: this one follows it, made anew from what that one
        // left (a new secret, a new URL), so the platform learns the later state last.
        static_cast<void>(co_await attempt(m_checkinExchange.join()));
        if (!self)
            co_return;
    }
}

QCoro::Task<std::optional<CheckinCall>> Agent::prepareCheckin()
{
    const QPointer<Agent> self(this);
    // The secret and the identifiers are whole only once a registration under way has ended.
    if (m_registration.isRunning()) {
        co_await registerAgent();
        if (!self)
            co_return std::nullopt;
    }
    const AgentSecretLookup secret = co_await m_lookupSecret();
    if (!self)
        co_return std::nullopt;
    if (secret.status == AgentSecretLookup::Status::unavailable) {
        // Not a missing secret: registering anew would replace a registration that still holds.
        const KeychainUnavailableError unavailable(secret.problem);
        m_reporter.captureMessage(QStringLiteral("Unable to check in - ") + unavailable.description());
        throw unavailable;
    }
    const PlatformConfiguration configuration = PlatformConfiguration::read(m_settings);
    const bool hasSecret = secret.status == AgentSecretLookup::Status::found;
    if (!hasSecret || !configuration.hasCallSettings()) {
        reportIncompleteCheckinConfiguration(hasSecret, configuration);
        co_await registerAgain();
        co_return std::nullopt;
    }

    CheckinCall call { *configuration.endpoint, secret.secret, agentID(m_settings), *configuration.projectId,
        *configuration.instanceId, {} };
    call.request.fingerprintVersion = m_fingerprintFile ? m_fingerprintFile->fingerprintVersion : 0;
    call.request.agentVersion = agentVersion();
    call.request.requestNewUrl = requestNewUrl();
    call.request.currentLocalUsername = m_userState.userName();
    co_return call;
}

QCoro::Task<> Agent::runCheckinExchange(CheckinCall call)
{
    const QPointer<Agent> self(this);
    // It holds the secret: kept only while the exchange lasts.
    const auto forget = qScopeGuard([self] {
        if (self)
            self->m_checkinOnItsWay = {};
    });
    const OndrelCheckinClient client(m_session, call.endpoint, call.secret, m_clock);
    const Attempt<std::optional<AgentCheckinResponse>> answer
        = co_await attempt(client.postCheckin(call.agentId, call.request, call.projectId, call.instanceId));
    if (!self)
        co_return;
    if (answer.failed()) {
        if (!asksForRegistration(answer.failure()))
            std::rethrow_exception(answer.failure());
        co_await registerAgain();
        co_return;
    }
    applyCheckinAnswer(answer.value());
}

void Agent::applyCheckinAnswer(const std::optional<AgentCheckinResponse> &answer)
{
    // Failed writes are logged by the settings; the next check-in writes the answer anew.
    static_cast<void>(m_settings.setBool(SettingsKey::DebugEnabled, answer && answer->enableDebug));
    // Assigned at every check-in, also unchanged: switching on rescans the displays.
    m_machineState->setSerialMonitoringEnabled(answer && answer->reportSerials.value_or(false));
    if (answer && answer->fingerprintFileUrl && answer->urlExpiresAt) {
        debug(QStringLiteral("New fingerprint URL ") + *answer->fingerprintFileUrl);
        static_cast<void>(m_settings.setString(SettingsKey::FingerprintUrl, *answer->fingerprintFileUrl));
        static_cast<void>(m_settings.setInteger(SettingsKey::FingerprintExpiry, *answer->urlExpiresAt));
        fingerprintCheck();
    }
    if (!m_fingerprintFile)
        fingerprintCheck();
}

void Agent::reportIncompleteCheckinConfiguration(bool hasSecret, const PlatformConfiguration &configuration)
{
    const QString secretItem = PlatformConfiguration::secretItem(hasSecret);
    m_reporter.captureMessage(
        QStringLiteral("Unable to check in - Missing secret,or endpoint or registration key ") + secretItem
        + u' ' + configuration.endpointItem() + QStringLiteral(" or ") + configuration.registrationKeyItem());
    m_osLogger.error(QStringLiteral("Sending checkin, missing secret or endpoint or registration key - ")
        + secretItem + configuration.endpointItem() + QStringLiteral(" or ")
        + configuration.registrationKeyItem());
}

} // namespace ondrel
