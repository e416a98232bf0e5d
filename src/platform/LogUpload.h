// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "async/Clock.h"
#include "config/Settings.h"
#include "logging/AgentLogMessage.h"
#include "logging/BufferedLogger.h"
#include "platform/AgentSecretStore.h"

namespace ondrel {

class HttpSession;

/**
 * The flush hook of every BufferedLogger: posts one batch to the platform's log call and
 * answers whether it was delivered. Failures go to standard output as one line, never
 * through AgentLogger (that would feed the buffer being emptied), and never with a secret.
 *
 * Cheap to copy; the HTTP session must outlive every upload.
 */
class LogUpload
{
public:
    using SecretSource = std::function<QCoro::Task<AgentSecretLookup>()>;
    using LinePrinter = std::function<void(const QString &)>;

    /// `secrets`: the agent secret, from the store that shares the process's keychain connection.
    explicit LogUpload(HttpSession &session, Settings settings, SecretSource secrets,
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>(),
        LinePrinter print = printToStandardOutput);

    /// Never throws. False leaves the batch with the logger for a later try.
    QCoro::Task<bool> uploadLogs(QList<AgentLogMessage> batch) const;

    /// This upload as a BufferedLogger flush hook.
    BufferedLogger::FlushHook hook() const;

    static void printToStandardOutput(const QString &line);

private:
    HttpSession *m_session;
    Settings m_settings;
    SecretSource m_secrets;
    std::shared_ptr<Clock> m_clock;
    LinePrinter m_print;
};

} // namespace ondrel
