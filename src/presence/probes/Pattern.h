// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "async/CancellationToken.h"

struct URegularExpression;

namespace ondrel {

class PatternSearchPool;

/// Most memory one search may use for backtracking: room for a pattern with a few groups
/// over the largest page a probe accepts. A search that needs more cannot decide.
inline constexpr std::int32_t kPatternBacktrackBytes = 128 * 1024 * 1024;

/// What a search found out: `found` is empty when it could not decide, and `failure` says why.
struct PatternSearchResult
{
    std::optional<bool> found;
    QString failure;
};

/**
 * A "match" pattern of a fingerprint condition, in the syntax of ICU regular expressions
 * (the syntax fingerprint files are written in), compiled once. The search is unanchored
 * and case-sensitive; `\d \w \s \b` are Unicode, and `.` and `$` treat every Unicode line
 * end (LF, VT, FF, CR, CRLF, NEL, LS, PS) as one.
 */
class Pattern
{
public:
    /// Compiles `text`; check isValid() before searching.
    explicit Pattern(const QString &text);
    ~Pattern();

    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    /// Why the pattern did not compile; empty when it did.
    QString errorDescription() const { return m_error; }

    /**
     * Searches `text` on a thread of `pool`. Undecided when `bound` passes (waiting for a
     * free thread included), when `token` is cancelled, or when the engine gives up; the
     * call then returns at once and the worker, which owns everything it reads, stops on
     * its own at its next step.
     */
    QCoro::Task<PatternSearchResult> search(QString text, PatternSearchPool &pool,
        std::chrono::milliseconds bound, CancellationToken token = {}) const;

    /**
     * The whole text of the first match in `text`, searched on the calling thread. For the
     * agent's own fixed patterns over short texts only: outside patterns go through search().
     * None when nothing matches or the engine gives up.
     */
    std::optional<QString> firstMatch(const QString &text) const;

    /// Frees a compiled expression or a clone of one.
    struct Close
    {
        void operator()(URegularExpression *expression) const;
    };

private:
    std::unique_ptr<URegularExpression, Close> m_compiled;
    QString m_error;
};

} // namespace ondrel
