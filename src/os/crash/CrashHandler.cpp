// SPDX-License-Identifier: MIT
#include "os/crash/CrashHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <string>

#include "os/crash/CrashRecord.h"
#include "os/files/PrivateFile.h"
#include "os/crash/ReportedError.h"
#include "os/log/SystemLog.h"
#include "os/process/ProcessEnd.h"

namespace ondrel {

namespace {

constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int kMaxFrames = 64;
constexpr std::size_t kPathCapacity = 4096;
// Room for the handler, backtrace() and the unwinder after the thread's own stack is used up.
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr std::size_t kMaxWhatLength = 1024;

SystemLog crashLog()
{
    return SystemLog::agent(QStringLiteral("CrashHandler"));
}

} // namespace

/// Everything the signal handler touches, allocated at install so it allocates nothing.
struct CrashHandler::State
{
    char recordPath[kPathCapacity] {};
    char partialPath[kPathCapacity] {};
    void *frames[kMaxFrames] {};
    std::atomic<bool> writing { false };
    std::atomic<bool> written { false };
    struct sigaction previous[std::size(kFatalSignals)] {};
    std::terminate_handler previousTerminate = nullptr;
    std::unique_ptr<char[]> altStack;
    stack_t previousStack {};
    bool altStackInstalled = false;
};

namespace {

// A signal handler reaches its data only through a global; this is the one, set while a
// CrashHandler is installed and cleared by its destructor.
std::atomic<CrashHandler::State *> g_installed { nullptr };

/// Appends to a file with write() only: no allocation, no locale, no stdio.
class RawWriter
{
public:
    explicit RawWriter(int fd)
        : m_fd(fd)
    { }

    void text(const char *text) { put(text, std::strlen(text)); }

    void decimal(long long value)
    {
        char digits[24];
        int length = 0;
        const bool negative = value < 0;
        unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative)
            digits[length++] = '-';
        std::reverse(digits, digits + length);
        put(digits, length);
    }

    void hex(std::uintptr_t value)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        char digits[2 + 2 * sizeof(value)];
        int length = 0;
        do {
            digits[length++] = kDigits[value & 0xf];
            value >>= 4;
        } while (value != 0);
        digits[length++] = 'x';
        digits[length++] = '0';
        std::reverse(digits, digits + length);
        put(digits, length);
    }

private:
    void put(const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t done = ::write(m_fd, data, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return;
            data += done;
            size -= static_cast<std::size_t>(done);
        }
    }

    int m_fd;
};

/**
 * Async-signal-safe: unlink, open, write, close and rename only. The record appears under its
 * final name only when complete, so a reader never sees half of one. Both names are the
 * handler's own: whatever stands there (a link) is replaced, never written through.
 * `exceptionType` null: a signal record; otherwise an uncaught exception's.
 */
void writeRecord(CrashHandler::State &state, int signal, const char *exceptionType, const char *what)
{
    ::unlink(state.partialPath);
    const int fd = ::open(state.partialPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    RawWriter out(fd);
    out.text(CrashRecord::header);
    out.text("\ntime ");
    out.decimal(static_cast<long long>(::time(nullptr)));
    if (exceptionType) {
        out.text("\nexception ");
        out.text(exceptionType);
        out.text("\nwhat ");
        out.text(what);
    } else {
        out.text("\nsignal ");
        out.decimal(signal);
    }
    // backtrace() was called once at install, so its library is loaded: no allocation here.
    const int count = ::backtrace(state.frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        out.text("\nframe ");
        out.hex(reinterpret_cast<std::uintptr_t>(state.frames[i]));
    }
    out.text("\n");
    ::close(fd);
    ::rename(state.partialPath, state.recordPath);
}

/// True for the one caller that may write; another crashing thread waits a moment for it.
/// False for all when the process was already ending: its end would cut the record short.
bool claimRecord(CrashHandler::State &state, int signal)
{
    if (!claimCrashRecord(signal))
        return false;
    if (!state.writing.exchange(true))
        return true;
    for (int i = 0; i < 100 && !state.written.load(); ++i) {
        const timespec pause { 0, 10'000'000 };
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

void restoreDefault(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void onFatalSignal(int signal)
{
    CrashHandler::State *state = g_installed.load();
    if (state && claimRecord(*state, signal)) {
        writeRecord(*state, signal, nullptr, nullptr);
        state->written.store(true);
    }
    // The signal is blocked until this returns; then it arrives with the default action and
    // ends the process as it would have without us (a fault re-executes and faults again).
    restoreDefault(signal);
    ::raise(signal);
}

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    if (text.size() > kMaxWhatLength)
        text.resize(kMaxWhatLength);
    return text;
}

[[noreturn]] void onTerminate()
{
    // Not a signal handler: allocating is allowed here.
    std::string type = "std::terminate";
    std::string what = "terminate called without an active exception";
    if (const std::exception_ptr current = std::current_exception()) {
        const std::type_info *thrown = abi::__cxa_current_exception_type();
        type = thrown ? ReportedError::typeName(*thrown).toStdString() : std::string("unknown exception");
        what = "uncaught exception";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &error) {
            what = error.what();
        } catch (...) { }
    }
    CrashHandler::State *state = g_installed.load();
    if (state && claimRecord(*state, SIGABRT)) {
        writeRecord(*state, 0, oneLine(type).c_str(), oneLine(what).c_str());
        state->written.store(true);
    }
    // The record is written; the abort below must not leave a second one.
    restoreDefault(SIGABRT);
    std::abort();
}

bool copyPath(const QString &path, char (&target)[kPathCapacity])
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() >= static_cast<qsizetype>(kPathCapacity))
        return false;
    std::memcpy(target, encoded.constData(), encoded.size());
    target[encoded.size()] = '\0';
    return true;
}

bool installAltStack(CrashHandler::State &state)
{
    state.altStack = std::make_unique<char[]>(kAltStackSize);
    stack_t stack {};
    stack.ss_sp = state.altStack.get();
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    state.altStackInstalled = ::sigaltstack(&stack, &state.previousStack) == 0;
    return state.altStackInstalled;
}

void removeAltStack(CrashHandler::State &state)
{
    if (!state.altStackInstalled)
        return;
    stack_t current {};
    // Only the installing thread has our stack; elsewhere there is nothing of ours to undo.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == state.altStack.get())
        ::sigaltstack(&state.previousStack, nullptr);
}

} // namespace

QString CrashHandler::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/ondrel-agent/crash-reports");
}

QString CrashHandler::recordPattern()
{
    return QStringLiteral("crash-*.record");
}

CrashHandler::CrashHandler(const QString &directory)
{
    const SystemLog log = crashLog();
    if (g_installed.load()) {
        log.error(QStringLiteral("A crash handler is already installed; crashes are recorded by that one"));
        return;
    }
    // The records' folder and the data folder it sits in are the agent's own: private.
    if (!makePrivateFolder(QFileInfo(directory).absolutePath()) || !makePrivateFolder(directory)) {
        log.error(QStringLiteral("Crash records are off: cannot create %1").arg(directory));
        return;
    }

    auto state = std::make_unique<State>();
    // The name is fixed now: the handler cannot format or allocate.
    const QString name = QStringLiteral("crash-%1-%2")
                             .arg(QDateTime::currentSecsSinceEpoch(), 12, 10, QLatin1Char('0'))
                             .arg(::getpid());
    const QDir dir(directory);
    if (!copyPath(dir.filePath(name + QStringLiteral(".record")), state->recordPath)
        || !copyPath(
            dir.filePath(QLatin1Char('.') + name + QStringLiteral(".partial")), state->partialPath)) {
        log.error(QStringLiteral("Crash records are off: the data directory's path is too long"));
        return;
    }

    // backtrace() loads its unwinder on first use, which allocates: never in a handler.
    void *preload[1];
    ::backtrace(preload, 1);
    if (!installAltStack(*state))
        log.error(QStringLiteral("No alternate signal stack: a stack overflow will leave no crash record"));

    g_installed.store(state.get());
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction action
        {
        };
        action.sa_handler = &onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        ::sigaction(kFatalSignals[i], &action, &state->previous[i]);
    }
    state->previousTerminate = std::set_terminate(&onTerminate);
    m_state = std::move(state);
}

CrashHandler::~CrashHandler()
{
    if (!m_state)
        return;
    std::set_terminate(m_state->previousTerminate);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        ::sigaction(kFatalSignals[i], &m_state->previous[i], nullptr);
    g_installed.store(nullptr);
    removeAltStack(*m_state);
}

QString CrashHandler::recordPath() const
{
    return m_state ? QFile::decodeName(m_state->recordPath) : QString();
}

} // namespace ondrel
