// SPDX-License-Identifier: MIT
#include "support/LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace ondrel::test {

namespace {

// Test-only process state: Qt's message handler is itself process-wide.
struct CaptureState
{
    QMutex mutex;
    QList<LogCapture::Line> lines;
    QtMessageHandler previous = nullptr;
};

CaptureState &state()
{
    // A function-local static, built on first use and shared by every LogCapture and by the
    // handler.
    static CaptureState captured;
    return captured;
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Messages with no category are filed under "default". That name holds no slash, so those
    // messages are also forwarded below.
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    {
        QMutexLocker lock(&state().mutex);
        state().lines.append({ type, category, message });
    }
    // Keep QtTest's own messages (warnings, failures) visible.
    if (!category.contains(QLatin1Char('/')) && state().previous)
        state().previous(type, context, message);
}

bool categoryMatches(const QString &full, const QString &category)
{
    // Matches on the suffix after a slash. With category "net", "ondrel/net" matches but
    // "ondrel/subnet" does not, and an empty category matches everything.
    return category.isEmpty() || full.endsWith(QLatin1Char('/') + category);
}

} // namespace

LogCapture::LogCapture()
{
    // The list outlives each instance, so lines left over from an earlier capture are dropped
    // first.
    clear();
    // The earlier handler is kept for two uses: forwarding QtTest's messages and being restored on
    // destruction.
    state().previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(state().previous);
    state().previous = nullptr;
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&state().mutex);
    // Returns a snapshot by value, taken under the lock, so callers can iterate while the handler
    // keeps appending.
    return state().lines;
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (categoryMatches(line.category, category))
            result << line.message;
    }
    return result;
}

QStringList LogCapture::messages(const QString &category, QtMsgType type) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.type == type && categoryMatches(line.category, category))
            result << line.message;
    }
    return result;
}

bool LogCapture::contains(const QString &message) const
{
    // Looks for an exact, whole-message match across every category and type.
    return messages().contains(message);
}

void LogCapture::clear()
{
    QMutexLocker lock(&state().mutex);
    state().lines.clear();
}

} // namespace ondrel::test
