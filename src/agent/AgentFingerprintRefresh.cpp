// SPDX-License-Identifier: MIT
// Keeping the Agent's fingerprint file current.
#include "agent/Agent.h"

#include <QPointer>
#include <QTimeZone>

#include "agent/AgentLogText.h"
#include "async/Attempt.h"
#include "os/process/ReleaseFreedMemory.h"
#include "platform/FingerprintFileClient.h"
#include "platform/OndrelClientError.h"
#include "wire/Error.h"

namespace ondrel {

namespace {

/// Seconds since 1 January 2001 00:00:00 UTC, truncated toward zero: how the platform counts expiry.
qint64 secondsSinceReferenceDate(const QDateTime &moment)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.msecsTo(moment) / 1000;
}

/// Only a newer version replaces the loaded file; with none loaded, any real version (1 or more).
bool isNewer(const std::optional<FingerprintFile> &loaded, const FingerprintFile &candidate)
{
    if (!loaded)
        return candidate.fingerprintVersion >= 1;
    return loaded->fingerprintVersion < candidate.fingerprintVersion;
}

} // namespace

void Agent::fingerprintCheck()
{
    startUnlessRunning(
        m_fingerprintCheckRunning, &Agent::runFingerprintCheckTask, QStringLiteral("Fingerprint check task"));
}

bool Agent::requestNewUrl() const
{
    if (!m_settings.string(SettingsKey::FingerprintUrl))
        return true;
    const qint64 expiry = m_settings.integer(SettingsKey::FingerprintExpiry);
    // An expiry up to a minute past still counts: the clocks of agent and platform differ a little.
    return expiry < secondsSinceReferenceDate(m_clock->now()) - 60;
}

QCoro::Task<> Agent::runFingerprintCheckTask()
{
    const QPointer<Agent> self(this);

    if (requestNewUrl()) {
        const std::optional<QString> staleUrl = m_settings.string(SettingsKey::FingerprintUrl);
        const Attempt<void> checkedIn = co_await attempt(checkinCall());
        if (!self)
            co_return;
        if (checkedIn.failed()) {
            reportFingerprintCheckFailure(checkedIn.failure(), staleUrl);
            co_return;
        }
    }

    const std::optional<QString> url = m_settings.string(SettingsKey::FingerprintUrl);
    if (!url)
        co_return;
    const FingerprintFileClient client(m_session, m_settings, m_fingerprintDirectory);
    Attempt<FingerprintFetch> fetched = co_await attempt(client.fetch(*url));
    if (!self)
        co_return;
    if (fetched.failed()) {
        releaseFreedMemory(); // a copy that did not decode may have been large
        reportFingerprintCheckFailure(fetched.failure(), url);
        co_return;
    }
    FingerprintFetch &fetch = fetched.value();
    if (fetch.saveFailure)
        error(QStringLiteral("Error saving fingerprint file ") + *fetch.saveFailure);
    const bool install = fetch.file && isNewer(m_fingerprintFile, *fetch.file);
    if (install) {
        debug(QStringLiteral("Installing new fingerprint file"));
        setFingerprintFile(std::move(fetch.file));
    }
    // Reading a large file took several times its size; the copy not kept goes too.
    fetch.file.reset();
    releaseFreedMemory();
    if (!install)
        co_return;
    // The platform learns the new version at once.
    const Attempt<void> announced = co_await attempt(checkinCall());
    if (!self)
        co_return;
    if (announced.failed())
        error(
            QStringLiteral("Error checking in after new fingerprint file ") + describe(announced.failure()));
    requestSnapshot();
}

void Agent::reportFingerprintCheckFailure(
    const std::exception_ptr &failure, const std::optional<QString> &usedUrl)
{
    const std::optional<HttpResponse> refused = inspectFailure<OndrelClientError>(
        failure, [](const OndrelClientError &clientError) { return clientError.response(); },
        std::optional<HttpResponse>());
    if (!refused) {
        const QString description = describe(failure);
        error(QStringLiteral("Error checking fingerprint eTag ") + description);
        m_osLogger.error(QStringLiteral("Error checking fingerprint eTag ") + description);
        return;
    }
    error(QStringLiteral("HTTP error checking fingerprint eTag ") + AgentLogText::httpResponse(*refused));
    // The URL is no good any more: the next check asks the platform for a new one. Unless
    // a check-in stored another one meanwhile, which nothing has found fault with.
    if (m_settings.string(SettingsKey::FingerprintUrl) == usedUrl) {
        // A failed write is logged by the settings; the next check then tries the URL again.
        static_cast<void>(m_settings.remove(SettingsKey::FingerprintUrl));
        static_cast<void>(m_settings.setInteger(SettingsKey::FingerprintExpiry, 0));
    }
}

} // namespace ondrel
