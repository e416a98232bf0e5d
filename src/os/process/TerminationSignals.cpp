// SPDX-License-Identifier: MIT
#include "os/process/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "os/process/ProcessEnd.h"
#include "os/process/SystemError.h"
#include "os/log/SystemLog.h"

namespace ondrel {

namespace {

// What the signal handlers can reach: the pipe's write end (or -1), the requests the event
// loop has not read yet, and how long one may wait for it.
std::atomic<int> pipeForHandler { -1 };
// Each handled signal raises this by one, and readPending() sets it back to zero; a value above
// zero on entry means an earlier request is still unread.
std::atomic<int> unansweredRequests { 0 };
// Holds a copy of m_unansweredGrace for the handler, which re-arms alarm() with it on each signal.
std::atomic<unsigned> unansweredGraceSeconds { 0 };
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

// If another thread is recording a crash, claimProcessEnd() does not return, so the crash ends the
// process and status 0 is never reached.
[[noreturn]] void endNow()
{
    claimProcessEnd();
    ::_exit(0);
}

// Runs in signal context. If SIGTERM is followed by SIGINT before the loop reads, the second call
// gets 1 from fetch_add and ends the process at once.
void forwardSignal(int signalNumber)
{
    // The loop has not read the last request: it is not turning, and would not read this one.
    if (unansweredRequests.fetch_add(1) > 0)
        endNow();
    // write() may change errno, and the interrupted code must get its own value back.
    const int savedErrno = errno;
    const int fd = pipeForHandler.load();
    if (fd >= 0) {
        // The handled signal numbers (1, 2 and 15) each fit in one byte.
        const auto byte = static_cast<unsigned char>(signalNumber);
        // The pipe is non-blocking, so a full pipe drops the byte instead of stalling the handler;
        // the alarm armed next still ends the process if the loop never reads.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    ::alarm(unansweredGraceSeconds.load());
    errno = savedErrno;
}

// SIGALRM handler: the grace passed without readPending() cancelling the alarm.
void endUnanswered(int)
{
    endNow();
}

SystemLog terminationLog()
{
    return SystemLog::agent(QStringLiteral("TerminationSignals"));
}

} // namespace

// The grace is raised to at least one second, because alarm(0) would cancel rather than arm. A
// failed install is undone at once, so isActive() stays false.
TerminationSignals::TerminationSignals(std::chrono::seconds unansweredGrace, QObject *parent)
    : QObject(parent)
    , m_unansweredGrace(std::max(unansweredGrace, std::chrono::seconds(1)))
{
    if (!install())
        uninstall();
}

TerminationSignals::~TerminationSignals()
{
    uninstall();
}

// The steps run in this order: the pipe, then the shared write end, then SIGALRM, then the
// termination signals, and the notifier last. A handler is installed only after the pipe it writes
// to is published, and what an early failure leaves behind is undone by uninstall().
bool TerminationSignals::install()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminationLog().error(
            SystemError(errno, QStringLiteral("Cannot watch termination signals")).description());
        return false;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    int expected = -1;
    // Only one instance may own the handler's pipe. A second one finds another fd instead of -1
    // and stays inactive.
    if (!pipeForHandler.compare_exchange_strong(expected, m_writeEnd)) {
        terminationLog().error(QStringLiteral("Termination signals are already watched"));
        return false;
    }

    // A count left over from an earlier instance would make the first new signal end the process.
    unansweredRequests.store(0);
    unansweredGraceSeconds.store(static_cast<unsigned>(m_unansweredGrace.count()));
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = endUnanswered;
    sigemptyset(&alarmAction.sa_mask);
    struct sigaction previousAlarm = {};
    if (::sigaction(SIGALRM, &alarmAction, &previousAlarm) != 0) {
        terminationLog().error(SystemError(errno, QStringLiteral("Cannot handle SIGALRM")).description());
        return false;
    }
    // Saved only once sigaction succeeds, so uninstall() restores SIGALRM only when this object
    // took it.
    m_previousAlarm = previousAlarm;

    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    // SA_RESTART restarts, where the system allows it, the system calls the handler interrupts, so
    // they do not fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals()) {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, &action, &previous) != 0) {
            terminationLog().error(
                SystemError(errno, QStringLiteral("Cannot handle signal %1").arg(signalNumber))
                    .description());
            return false;
        }
        // m_previous[i] pairs with handledSignals()[i]; uninstall() relies on this order to
        // restore each signal's handler.
        m_previous.push_back(previous);
    }

    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    return true;
}

// Works on a partly installed or already uninstalled object, because each step checks what
// install() recorded.
void TerminationSignals::uninstall()
{
    // The notifier goes first, so readPending() cannot run on an fd that is about to close.
    m_notifier.reset();
    // Handlers first, so none can start writing to a pipe that is about to close.
    const QList<int> signalNumbers = handledSignals();
    for (size_t i = 0; i < m_previous.size(); ++i)
        ::sigaction(signalNumbers.at(static_cast<qsizetype>(i)), &m_previous[i], nullptr);
    m_previous.clear();
    // alarm(0) cancels any pending grace before the previous SIGALRM handler comes back, so the
    // alarm cannot fire into that handler.
    if (m_previousAlarm) {
        ::alarm(0);
        ::sigaction(SIGALRM, &*m_previousAlarm, nullptr);
        m_previousAlarm.reset();
    }
    int ours = m_writeEnd;
    // Clears the shared fd only while it is still this instance's own, so an inactive second
    // instance does not unhook the active one.
    pipeForHandler.compare_exchange_strong(ours, -1);
    for (int *end : { &m_readEnd, &m_writeEnd }) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

void TerminationSignals::readPending()
{
    QList<int> requests;
    unsigned char signalNumbers[64];
    ssize_t count;
    // The read end is non-blocking, so this drains every queued byte and stops at EAGAIN instead
    // of waiting.
    while ((count = ::read(m_readEnd, signalNumbers, sizeof signalNumbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            requests.append(signalNumbers[i]);
    }
    // Read: the loop turns, so the next signal is a request of its own again.
    unansweredRequests.store(0);
    ::alarm(0);
    // The counter and the alarm are reset before any slot runs, so a slot that takes long is not
    // counted against the loop for the signal it handles.
    for (const int signalNumber : requests)
        Q_EMIT terminationRequested(signalNumber);
}

} // namespace ondrel
