// SPDX-License-Identifier: MIT
#include "platform/LogUpload.h"

#include <exception>

#include "config/AgentIdentity.h"
#include "logging/AgentLogRequest.h"
#include "os/log/StandardOutput.h"
#include "platform/OndrelLogClient.h"
#include "wire/AbsoluteUrl.h"
#include "wire/Error.h"

namespace ondrel {

namespace {

// Everything by value: the hook's owner may go away while an upload is on the wire.
QCoro::Task<bool> upload(HttpSession *session, Settings settings, LogUpload::SecretSource secrets,
    std::shared_ptr<Clock> clock, LogUpload::LinePrinter print, QList<AgentLogMessage> batch)
{
    // Whatever the try block throws is kept here and turned into one printed line after the block.
    std::exception_ptr failure;
    try {
        // The secret is looked up first; no setting is read unless a secret was found.
        const AgentSecretLookup secret = co_await secrets();
        if (secret.status == AgentSecretLookup::Status::unavailable) {
            // Not "no secret": the registration stays, this batch waits for the next round.
            print(QStringLiteral("Log upload skipped: the keychain is unavailable: ") + secret.problem);
            co_return false;
        }
        // Any status other than found or unavailable ends the upload with false and prints
        // nothing.
        if (secret.status != AgentSecretLookup::Status::found)
            co_return false;
        const std::optional<QString> endpointText = settings.managedString(SettingsKey::AgentEndpoint);
        // A missing managed endpoint and one that does not parse as an absolute URL both end with
        // false.
        const std::optional<QUrl> endpoint = endpointText ? parseAbsoluteUrl(*endpointText) : std::nullopt;
        if (!endpoint)
            co_return false;
        const std::optional<QString> projectId = settings.string(SettingsKey::ProjectId);
        if (!projectId)
            co_return false;
        const std::optional<QString> instanceId = settings.string(SettingsKey::InstanceId);
        if (!instanceId)
            co_return false;

        // Built for this one call from the copied session pointer, so the session must still exist
        // here.
        const OndrelLogClient client(*session, *endpoint, secret.secret, clock);
        // Arguments as named values: GCC 12 destroys some temporaries of a co_await
        // expression twice.
        const QString agent = agentID(settings);
        const AgentLogRequest request { agentVersion(), std::move(batch) };
        // The answer is not looked at. A transport, HTTP or decode failure throws into the catch,
        // so true means postLogs returned.
        co_await client.postLogs(agent, request, *projectId, *instanceId);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after an exception.
    print(describe(failure));
    co_return false;
}

} // namespace

LogUpload::LogUpload(HttpSession &session, Settings settings, SecretSource secrets,
    std::shared_ptr<Clock> clock, LinePrinter print)
    : m_session(&session)
    , m_settings(std::move(settings))
    , m_secrets(std::move(secrets))
    , m_clock(std::move(clock))
    , m_print(std::move(print))
{ }

// Every member is passed by value, so the coroutine frame owns its own copies; only the session is
// shared.
QCoro::Task<bool> LogUpload::uploadLogs(QList<AgentLogMessage> batch) const
{
    return upload(m_session, m_settings, m_secrets, m_clock, m_print, std::move(batch));
}

BufferedLogger::FlushHook LogUpload::hook() const
{
    // The lambda holds its own copy of this LogUpload, so the hook still works after the original
    // is destroyed.
    return [upload = *this](QList<AgentLogMessage> batch) { return upload.uploadLogs(std::move(batch)); };
}

void LogUpload::printToStandardOutput(const QString &line)
{
    // The qualified name calls the free function instead of this static member, which would call
    // itself.
    ondrel::printToStandardOutput(line);
}

} // namespace ondrel
