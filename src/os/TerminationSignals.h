// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <vector>

namespace ondrel {

/**
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested() on the thread that owns the
 * object, so the application ends the way its own Quit does (see exitImmediately()).
 *
 * The handler only writes the signal number into a pipe, which a QSocketNotifier reads on
 * the event loop: nothing else runs in signal context, and a signal that arrives on any
 * thread is seen, so no signal mask has to be set up before threads start. One instance at
 * a time: a second one stays inactive with an error line. The destructor puts the previous
 * handlers back.
 */
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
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

    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::vector<struct sigaction> m_previous;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace ondrel
