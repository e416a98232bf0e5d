// SPDX-License-Identifier: MIT
#include "platform/AgentSecretStore.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>

#include <qt6keychain/keychain.h>

#include <type_traits>

#include "presence/probes/Utf8Text.h"

namespace ondrel {

namespace {

QString timedOut(std::chrono::milliseconds timeout)
{
    return QStringLiteral("the keychain did not answer within %1 ms").arg(timeout.count());
}

// An absent item is an answer; anything else leaves the connection in doubt.
bool failedToAnswer(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

// The job deletes itself once it has finished (auto-delete), also when nobody waits for
// it any more: the backend keeps a raw pointer to it until then, so it must never be
// deleted from outside while it runs. Its finished signal reaches the waiter through a
// queued call that is posted before the job's own deferred delete. The connection counts
// the job until it has really ended, past a waiter that gave up.
template<typename Job>
QCoro::Task<Job *> runOnce(
    Job *job, std::chrono::milliseconds timeout, std::shared_ptr<KeychainConnection> connection)
{
    job->setAutoDelete(true);
    connection->jobStarted();
    QObject::connect(job, &QKeychain::Job::finished, job,
        [connection](QKeychain::Job *ended) { connection->jobFinished(failedToAnswer(ended->error())); });
    job->start();
    const std::optional<QKeychain::Job *> finished
        = co_await qCoro(static_cast<QKeychain::Job *>(job), &QKeychain::Job::finished, timeout);
    co_return finished ? job : nullptr;
}

// A session the daemon does not know (it was restarted) or a daemon that is gone. A
// refusal (locked, denied by the user) is an answer that a new connection would only ask
// for again, prompt included.
bool mayBeTheConnection(QKeychain::Error error)
{
    return error == QKeychain::OtherError;
}

// The job that `make` gives; when the connection was dropped after it could not answer,
// the same job once more on the fresh connection, within what is left of the time-out, so
// that the first use after a keyring daemon restart is not lost. Null: no answer in time.
template<typename MakeJob>
QCoro::Task<std::invoke_result_t<MakeJob>> run(
    MakeJob make, std::chrono::milliseconds timeout, std::shared_ptr<KeychainConnection> connection)
{
    const QDeadlineTimer deadline(timeout);
    // No drop can come while the job runs: a change means it ran on a connection now gone.
    const int dropsBefore = connection->drops();
    const auto done = co_await runOnce(make(), timeout, connection);
    if (!done || !mayBeTheConnection(done->error()) || connection->drops() == dropsBefore
        || deadline.hasExpired())
        co_return done;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    co_return co_await runOnce(make(), left, connection);
}

} // namespace

AgentSecretStore::AgentSecretStore(
    std::shared_ptr<KeychainConnection> connection, QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
    , m_connection(std::move(connection))
{
    Q_ASSERT(m_connection);
}

QCoro::Task<bool> AgentSecretStore::store(QString key, QString value) const
{
    // Copied before the first suspension: the store object may be gone when this resumes.
    const std::chrono::milliseconds timeout = m_timeout;
    const auto write = [service = m_service, key, value] {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(value);
        return job;
    };
    const QKeychain::WritePasswordJob *done = co_await run(write, timeout, m_connection);
    co_return done && done->error() == QKeychain::NoError;
}

QCoro::Task<AgentSecretLookup> AgentSecretStore::lookup(QString key) const
{
    const std::chrono::milliseconds timeout = m_timeout;
    const auto read = [service = m_service, key] {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    };
    const QKeychain::ReadPasswordJob *done = co_await run(read, timeout, m_connection);
    if (!done)
        co_return AgentSecretLookup::unavailable(timedOut(timeout));

    switch (done->error()) {
    case QKeychain::NoError:
        break;
    case QKeychain::EntryNotFound:
        co_return AgentSecretLookup::notFound();
    default:
        co_return AgentSecretLookup::unavailable(done->errorString());
    }

    // The raw bytes, checked here: textData() would quietly replace invalid sequences
    // and hand out a secret that can never sign correctly.
    const std::optional<QString> text = decodeUtf8Strictly(done->binaryData(), LeadingByteOrderMark::keep);
    if (!text)
        co_return AgentSecretLookup::notFound();
    co_return AgentSecretLookup::found(*text);
}

QCoro::Task<AgentSecretLookup> AgentSecretStore::lookupAgentSecret() const
{
    return lookup(QString::fromUtf16(agentSecretKey));
}

} // namespace ondrel
