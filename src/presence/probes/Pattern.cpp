// SPDX-License-Identifier: MIT
#include "presence/probes/Pattern.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/uregex.h>

#include <atomic>
#include <limits>

#include "async/Wakeup.h"
#include "presence/probes/PatternSearchPool.h"

namespace ondrel {

namespace {

using Expression = std::unique_ptr<URegularExpression, Pattern::Close>;
using SteadyClock = std::chrono::steady_clock;

PatternSearchResult undecided(QString why)
{
    return { std::nullopt, std::move(why) };
}

PatternSearchResult timedOut()
{
    return undecided(QStringLiteral("The pattern search timed out."));
}

/// When a running search must end. The waiting side raises it; the worker reads it.
class SearchStop
{
public:
    SearchStop(SteadyClock::time_point deadline, std::shared_ptr<const std::atomic<bool>> poolClosing)
        : m_deadline(deadline)
        , m_poolClosing(std::move(poolClosing))
    { }

    void request() { m_requested.store(true, std::memory_order_relaxed); }
    bool requested() const
    {
        return m_requested.load(std::memory_order_relaxed) || m_poolClosing->load(std::memory_order_relaxed);
    }
    bool due() const { return requested() || SteadyClock::now() >= m_deadline; }

private:
    const SteadyClock::time_point m_deadline;
    const std::shared_ptr<const std::atomic<bool>> m_poolClosing;
    std::atomic<bool> m_requested = false;
};

/// The engine's view of a stop, for its two callbacks.
struct Watch
{
    const SearchStop &stop;
    mutable unsigned positions = 0;
};

// Called every 10,000 backtracking steps: this is what ends a runaway match.
UBool continueMatching(const void *context, int32_t)
{
    return !static_cast<const Watch *>(context)->stop.due();
}

// Called at every start position. Reading the clock at each would cost more than a plain
// search of a large page, so it is read at every 64th.
UBool continueFinding(const void *context, int64_t)
{
    const auto *watch = static_cast<const Watch *>(context);
    if (watch->stop.requested())
        return false;
    return ++watch->positions % 64 != 0 || !watch->stop.due();
}

QString describe(UErrorCode status)
{
    switch (status) {
    case U_REGEX_STOPPED_BY_CALLER:
    case U_REGEX_TIME_OUT:
        return timedOut().failure;
    case U_REGEX_STACK_OVERFLOW:
        return QStringLiteral("The pattern search ran out of backtracking memory.");
    default:
        return QStringLiteral("The pattern search failed (%1).").arg(QLatin1String(u_errorName(status)));
    }
}

/// One search, run on a pool thread. It owns all it reads, so the waiting side may leave.
class SearchJob
{
public:
    SearchJob(QString text, Expression expression, std::shared_ptr<const SearchStop> stop)
        : m_text(std::move(text))
        , m_expression(std::move(expression))
        , m_stop(std::move(stop))
    { }

    PatternSearchResult operator()()
    {
        if (m_stop->due()) // the bound passed while waiting for a thread
            return timedOut();
        if (m_text.size() > std::numeric_limits<int32_t>::max())
            return undecided(QStringLiteral("The text is too long to search."));

        const Watch watch { *m_stop };
        URegularExpression *expression = m_expression.get();
        UErrorCode status = U_ZERO_ERROR;
        uregex_setMatchCallback(expression, &continueMatching, &watch, &status);
        uregex_setFindProgressCallback(expression, &continueFinding, &watch, &status);
        // ICU reads this limit as a count of 32-bit units but fills it with 64-bit entries.
        uregex_setStackLimit(expression, kPatternBacktrackBytes / 2, &status);
        // The engine reads the string's own UTF-16 buffer; the job keeps it alive.
        uregex_setText(expression, reinterpret_cast<const UChar *>(m_text.utf16()),
            static_cast<int32_t>(m_text.size()), &status);
        const bool found = uregex_find(expression, 0, &status);
        if (U_FAILURE(status))
            return undecided(describe(status));
        return { found, {} };
    }

private:
    QString m_text; // declared before the expression, which points into it and goes first
    Expression m_expression;
    std::shared_ptr<const SearchStop> m_stop;
};

} // namespace

void Pattern::Close::operator()(URegularExpression *expression) const
{
    uregex_close(expression);
}

Pattern::Pattern(const QString &text)
{
    UParseError where {};
    UErrorCode status = U_ZERO_ERROR;
    // Flags 0: case-sensitive, Unicode line terminators, simple word boundaries.
    m_compiled.reset(uregex_open(reinterpret_cast<const UChar *>(text.utf16()),
        static_cast<int32_t>(text.size()), 0, &where, &status));
    if (U_FAILURE(status)) {
        m_compiled.reset();
        m_error = QStringLiteral("Invalid pattern (%1 at offset %2)")
                      .arg(QLatin1String(u_errorName(status)))
                      .arg(where.offset);
    }
}

Pattern::~Pattern() = default;

std::optional<QString> Pattern::firstMatch(const QString &text) const
{
    if (!isValid() || text.size() > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const Expression clone(uregex_clone(m_compiled.get(), &status));
    uregex_setStackLimit(clone.get(), kPatternBacktrackBytes / 2, &status);
    uregex_setText(clone.get(), reinterpret_cast<const UChar *>(text.utf16()),
        static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status) || !uregex_find(clone.get(), 0, &status) || U_FAILURE(status))
        return std::nullopt;
    const int32_t start = uregex_start(clone.get(), 0, &status);
    const int32_t end = uregex_end(clone.get(), 0, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return text.sliced(start, end - start);
}

QCoro::Task<PatternSearchResult> Pattern::search(
    QString text, PatternSearchPool &pool, std::chrono::milliseconds bound, CancellationToken token) const
{
    if (!isValid())
        co_return undecided(m_error);
    if (token.isCancelled())
        co_return undecided(QStringLiteral("cancelled"));
    // Each search gets its own clone: it shares the compiled pattern, but not match state.
    UErrorCode status = U_ZERO_ERROR;
    Expression clone(uregex_clone(m_compiled.get(), &status));
    if (U_FAILURE(status))
        co_return undecided(describe(status));

    const auto stop = std::make_shared<SearchStop>(SteadyClock::now() + bound, pool.closing());
    const Wakeup wakeup;
    QFutureWatcher<PatternSearchResult> watcher;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire before the worker's deadline
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [wakeup] { wakeup.fire(); });
    QObject::connect(&timer, &QTimer::timeout, [wakeup] { wakeup.fire(); });
    token.onCancelled(&timer, [wakeup] { wakeup.fire(); });
    watcher.setFuture(QtConcurrent::run(pool.threads(), SearchJob(std::move(text), std::move(clone), stop)));
    timer.start(bound);

    co_await wakeup;
    if (watcher.isFinished())
        co_return watcher.result();
    stop->request();
    co_return token.isCancelled() ? undecided(QStringLiteral("cancelled")) : timedOut();
}

} // namespace ondrel
