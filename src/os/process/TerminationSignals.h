// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace ondrel {

/// How long a termination request may wait for the event loop: a loop that is merely busy
/// answers well within it, and a stopped session is not held up for long.
inline constexpr std::chrono::seconds kUnansweredTerminationGrace { 5 };

/**
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested() on the thread that owns the
 * object, so the application ends the way its own Quit does (see exitImmediately()).
 *
 * The handler writes the signal number into a pipe, which a QSocketNotifier reads on the
 * event loop, so a signal that arrives on any thread is seen and no signal mask has to be
 * set up before threads start. Should the loop not turn (a main thread stuck in a system
 * call), the signal path ends the process itself with status 0: at a second signal before
 * the loop has read the first, or when `unansweredGrace` passes without the loop reading
 * it (SIGALRM, which the object holds while active). In signal context only write(),
 * alarm(), claimProcessEnd() and _exit() run.
 *
 * One instance at a time: a second one stays inactive with an error line. The destructor
 * puts the previous handlers back.
 */
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    /// `unansweredGrace`: whole seconds, at least 1.
    explicit TerminationSignals(
        std::chrono::seconds unansweredGrace = kUnansweredTerminationGrace, QObject *parent = nullptr);
    ~TerminationSignals() override;

    /// False when the handlers could not be installed; the signals then keep their defaults.
    bool isActive() const { return m_notifier != nullptr; }

    static QList<int> handledSignals() { return { SIGTERM, SIGINT, SIGHUP }; }

Q_SIGNALS:
    /// Once per delivered signal, with its number.
    void terminationRequested(int signalNumber);

private:
    bool install();
    void uninstall();
    void readPending();

    std::chrono::seconds m_unansweredGrace;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::vector<struct sigaction> m_previous;
    std::optional<struct sigaction> m_previousAlarm;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace ondrel
