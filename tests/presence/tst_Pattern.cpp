// SPDX-License-Identifier: MIT
#include <QTest>
#include <QTimer>

#include "presence/probes/Pattern.h"
#include "presence/probes/PatternSearchPool.h"
#include "support/AwaitTask.h"
#include "support/RepeatedText.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::repeated;

namespace {

// Ends every search that should decide long before it matters, even on a busy machine.
constexpr std::chrono::milliseconds generous = 60s;
// Short, for searches that are meant to reach their bound.
constexpr std::chrono::milliseconds brief = 100ms;

/// Words separated by single spaces: what `(?:\w+\s?)*` can split in exponentially many ways.
QString prose(qsizetype size)
{
    // The phrase contains "floor" but never "floor 3", so a pattern ending in "floor 3" cannot
    // match this text and has to exhaust every way of splitting it.
    return repeated(QStringLiteral("fourth floor east wing "), size);
}

/// A page of 1 MiB of text whose last word is "Welcome".
QString pageOf1MiB()
{
    const QString word = QStringLiteral("Welcome");
    // 1024 * 1024 - 7 letters 'a' plus the 7 letters of "Welcome" give exactly 1048576 UTF-16
    // units, with the word only at the very end.
    return QString(1024 * 1024 - word.size(), u'a') + word;
}

// Compiles the pattern, starts its search on the pool with the given bound and token, and waits up
// to 90 s for the result; every test then requires the optional to hold a value.
std::optional<PatternSearchResult> searched(const QString &pattern, const QString &text,
    PatternSearchPool &pool, std::chrono::milliseconds bound = generous, CancellationToken token = {})
{
    const Pattern compiled(pattern);
    // The 90 s wait is longer than the 60 s generous bound, so a search that runs into its bound
    // still delivers its result to the test.
    return test::awaitValue(compiled.search(text, pool, bound, std::move(token)), 90s);
}

} // namespace

class PatternTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for every test function, so threads still busy from one test cannot delay the next
    // or show in its thread count.
    std::unique_ptr<PatternSearchPool> m_pool;

private Q_SLOTS:
    void init() { m_pool = std::make_unique<PatternSearchPool>(); }
    // Destroying the pool here ends its threads before the next init().
    void cleanup() { m_pool.reset(); }

    void search_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");

        const auto row = [](const char *name, const char16_t *pattern, const char16_t *text, bool found) {
            // fromUtf16 keeps characters outside the BMP, such as U+1F600, as surrogate pairs
            // inside the QString.
            QTest::newRow(name) << QString::fromUtf16(pattern) << QString::fromUtf16(text) << found;
        };
        row("contained anywhere", u"HQ", u"Welcome to HQ", true);
        row("case-sensitive", u"HQ", u"welcome to hq", false);
        row("case-insensitive on request", u"(?i)HQ", u"welcome to hq", true);
        row("anchored by the pattern", u"^SSH-2\\.0", u"SSH-2.0-Server_1.0\r\n", true);
        row("anchored, not at the start", u"^2\\.0", u"SSH-2.0", false);
        row("empty text", u"^$", u"", true);
        row("\\u escape", u"\\u00e9t\\u00e9", u"\u00e9t\u00e9", true);
        row("\\U escape", u"\\U0001F600", u"smile \U0001F600", true);
        row("\\x{} escape", u"\\x{1F600}", u"\U0001F600", true);
        row("surrogate pair as two \\u escapes", u"\\uD83D\\uDE00", u"\U0001F600", true);
        row("Unicode digit", u"^\\d$", u"\u0663", true);
        row("Unicode word characters, combining mark", u"^\\w+$", u"cafe\u0301", true);
        row("Unicode space", u"a\\sb", u"a\u2003b", true);
        // The plain dot treats CR, NEL and LINE SEPARATOR as line ends too, not only LF.
        row("dot stops at CR", u"a.b", u"a\rb", false);
        row("dot stops at NEL", u"a.b", u"a\u0085b", false);
        row("dot stops at LINE SEPARATOR", u"a.b", u"a\u2028b", false);
        row("dot-all crosses lines", u"(?s)a.b", u"a\u2028b", true);
        // $ matches before a final CRLF, not only before a final LF.
        row("dollar before a final CRLF", u"end$", u"the end\r\n", true);
        row("multi-line start after CR", u"(?m)^b", u"a\rb", true);
        // Syntax of ICU's own.
        row("named character", u"\\N{LATIN SMALL LETTER E WITH ACUTE}", u"caf\u00e9", true);
        row("set difference keeps", u"^[[a-z]--[aeiou]]+$", u"rhythm", true);
        row("set difference removes", u"[[a-z]--[aeiou]]", u"aeiou", false);
        row("set intersection keeps", u"^[\\p{L}&&\\p{Lu}]+$", u"HQ", true);
        row("set intersection removes", u"[\\p{L}&&\\p{Lu}]", u"hq 42", false);
        row("nested set", u"^[a[bc]]+$", u"abcab", true);
        row("long property name", u"^\\p{Letter}+$", u"\u00e9t\u00e9", true);
        row("property with its category", u"\\p{gc=Uppercase_Letter}", u"site B", true);
        row("script property", u"^\\p{Script=Greek}+$", u"\u03b1\u03b2", true);
        row("bounded look-behind", u"(?<=a{1,3})b", u"aab", true);
        // Without (?w), \b treats the apostrophe as a non-word character, so "can" ends at a
        // boundary; with (?w) the boundary follows Unicode word rules and "can't" stays one word.
        row("simple word boundary inside can't", u"can\\b", u"can't", true);
        row("Unicode word boundary (?w)", u"(?w)can\\b", u"can't", false);
    }

    void search()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, found);
        const std::optional<PatternSearchResult> result = searched(pattern, text, *m_pool);
        QVERIFY(result);
        // found is empty when the search failed, and failure then says why; it is printed if this
        // check fails.
        QVERIFY2(result->found, qPrintable(result->failure));
        QCOMPARE(*result->found, found);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("unbalanced parenthesis") << QStringLiteral("(");
        QTest::newRow("unclosed class") << QStringLiteral("[a");
        QTest::newRow("short \\u escape") << QStringLiteral("\\u12");
        QTest::newRow("unknown character name") << QStringLiteral("\\N{NO SUCH NAME}");
        QTest::newRow("code point beyond Unicode") << QStringLiteral("\\U00110000");
        QTest::newRow("lone backslash at the end") << QStringLiteral("a\\");
    }

    void refused()
    {
        QFETCH(QString, pattern);
        const Pattern compiled(pattern);
        QVERIFY(!compiled.isValid());
        // ICU error code names begin with U_, and the description quotes that name in parentheses.
        QVERIFY(compiled.errorDescription().startsWith(QStringLiteral("Invalid pattern (U_")));
        // Searching with an invalid pattern completes instead of throwing: found stays empty and
        // failure repeats the compile error.
        const std::optional<PatternSearchResult> result = searched(pattern, pattern, *m_pool);
        QVERIFY(result);
        QVERIFY(!result->found);
        QCOMPARE(result->failure, compiled.errorDescription());
    }

    // Each of these runs for seconds to hours without a bound.
    void runawaySearchReachesItsBound_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // 4600 characters are already enough for the nested repetition to run for seconds without
        // a bound.
        QTest::newRow("nested repetition over 4.6 K characters")
            << QStringLiteral("(?:\\w+\\s?)*floor 3") << prose(4600);
        QTest::newRow("nested repetition over a 1 MiB page")
            << QStringLiteral("(?:\\w+\\s?)*floor 3") << prose(1024 * 1024);
        QTest::newRow("two wildcards over a 300 K line") << QStringLiteral(".*.*=") << QString(300'000, u'x');
        // Scans the rest of the line from every start without a backtracking step.
        QTest::newRow("atomic group over a 1 M line")
            << QStringLiteral("(?>.*)=") << QString(1'000'000, u'x');
        // The final '!' makes $ fail, so every way of splitting the 40 letters between the nested
        // groups is tried.
        QTest::newRow("nested group, anchored") << QStringLiteral("^(a+)+$") << QString(40, u'a') + u'!';
    }

    void runawaySearchReachesItsBound()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        // The 100 ms bound ends every row by timing out, with found empty and the fixed timeout
        // text as failure.
        const std::optional<PatternSearchResult> result = searched(pattern, text, *m_pool, brief);
        QVERIFY(result);
        QVERIFY(!result->found);
        QCOMPARE(result->failure, QStringLiteral("The pattern search timed out."));
        // The worker has stopped too, not only the wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(m_pool->threads()->activeThreadCount(), 0, test::kStateWaitMs);
    }

    void largePage_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("found");
        QTest::newRow("word at the end") << QStringLiteral("Welcome") << true;
        QTest::newRow("absent word") << QStringLiteral("Goodbye") << false;
        // Backtracks once per character: beyond the engine's default memory limit.
        QTest::newRow("group repeated over the whole page") << QStringLiteral("(?s)(.)*Welcome") << true;
    }

    void largePage()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, found);
        // All rows search the same 1 MiB page under the 60 s bound.
        const std::optional<PatternSearchResult> result = searched(pattern, pageOf1MiB(), *m_pool);
        QVERIFY(result);
        // A failure such as running out of backtracking memory would be printed here; with
        // backtrackingMemoryIsBounded this row brackets the memory limit, since one group per
        // character fits and eight do not.
        QVERIFY2(result->found, qPrintable(result->failure));
        QCOMPARE(*result->found, found);
    }

    void backtrackingMemoryIsBounded()
    {
        // Eight groups per character need about 200 bytes of backtracking each.
        const std::optional<PatternSearchResult> result
            = searched(QStringLiteral("(?s)((((((((.))))))))*Welcome"), pageOf1MiB(), *m_pool);
        // The search completes, so running out of memory ends it instead of the 60 s bound.
        QVERIFY(result);
        QVERIFY(!result->found);
        // The result is this failure rather than a match, though "Welcome" does end the page.
        QCOMPARE(result->failure, QStringLiteral("The pattern search ran out of backtracking memory."));
    }

    void cancelledSearchEndsAtOnce()
    {
        CancellationToken token;
        // The lambda holds a copy of the token, and cancelling that copy reaches the running
        // search, so copies share one cancellation state.
        QTimer::singleShot(50ms, [token] { token.cancel(); });
        const std::optional<PatternSearchResult> result
            = searched(QStringLiteral("(?:\\w+\\s?)*floor 3"), prose(4600), *m_pool, generous, token);
        QVERIFY(result);
        QVERIFY(!result->found);
        QCOMPARE(result->failure, QStringLiteral("cancelled"));
        // Cancelling stops the worker thread too, not only the wait for its result.
        QTRY_COMPARE_WITH_TIMEOUT(m_pool->threads()->activeThreadCount(), 0, test::kStateWaitMs);

        // Cancelled before it starts: nothing runs.
        PatternSearchPool pool;
        // The token is already cancelled, so even this trivial pattern reports "cancelled" instead
        // of matching.
        const std::optional<PatternSearchResult> late
            = searched(QStringLiteral("x"), QStringLiteral("x"), pool, generous, token);
        QVERIFY(late);
        QCOMPARE(late->failure, QStringLiteral("cancelled"));
    }

    void waitingForAThreadCountsAgainstTheBound()
    {
        // A single thread, so a second search has to wait until the first gives it up.
        PatternSearchPool pool(1);
        const Pattern slow(QStringLiteral("(?:\\w+\\s?)*floor 3"));
        const CancellationToken stopSlow;
        // Occupies the only thread; the task runs up to its first suspension at once.
        QCoro::Task<PatternSearchResult> first = slow.search(prose(4600), pool, generous, stopSlow);

        const std::optional<PatternSearchResult> queued
            = searched(QStringLiteral("x"), QStringLiteral("x"), pool, brief);
        QVERIFY(queued);
        QVERIFY(!queued->found);
        QCOMPARE(queued->failure, QStringLiteral("The pattern search timed out."));
        // The slow search is still running, so the queued one timed out while waiting, not after
        // running.
        QVERIFY2(!first.isReady(), "the queued search did not wait for the running one");

        // Cancelling frees the thread so the first task ends and can be awaited.
        stopSlow.cancel();
        const std::optional<PatternSearchResult> firstResult = test::awaitValue(std::move(first));
        QVERIFY(firstResult);
        QCOMPARE(firstResult->failure, QStringLiteral("cancelled"));
    }
};

ONDREL_TEST(PatternTest)
#include "tst_Pattern.moc"
