// SPDX-License-Identifier: MIT
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "presence/probes/WebContentCondition.h"
#include "support/AgentLogFixture.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/SelfSignedCertificate.h"
#include "support/StateWait.h"
#include "support/TcpTestServer.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::HttpResponder;

namespace {

// Builds the argument list the condition takes: a "url" entry always, and a "match" entry only
// when a pattern is given. So arguments(u) exercises the no-pattern path and arguments(u, p) the
// pattern path.
QList<FingerprintConditionArgument> arguments(const QString &url, const std::optional<QString> &match = {})
{
    QList<FingerprintConditionArgument> list { { QStringLiteral("url"), url } };
    if (match)
        list.append({ QStringLiteral("match"), *match });
    return list;
}

// The tests pass this string as the url argument and reuse the same string when building the log
// lines they expect.
QString text(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// One check's result: the boolean the condition returned (false if the task never finished or
// threw), and the lines logged under the "Logger" category while it ran.
struct Outcome
{
    bool result = false;
    QStringList lines;
};

/// Awaits a check that must fail and notes when it ended, counted from `started`.
QCoro::Task<> timeToEnd(QCoro::Task<bool> check, QElapsedTimer started, std::shared_ptr<qint64> endedAfterMs)
{
    const bool result = co_await std::move(check);
    // A time is recorded only for a false result; a true result leaves the shared value at -1, so
    // the caller's wait for a value of 0 or more then fails.
    if (!result)
        *endedAfterMs = started.elapsed();
}

} // namespace

// Each test starts its own loopback HttpResponder and runs the condition through check(), which
// spins the event loop until the coroutine ends and hands back what was logged.
class WebContentConditionTest : public QObject
{
    Q_OBJECT

private:
    // Unless a test is about the bounds, they are wide enough that a busy machine (a
    // sanitizer build searching the largest page on two cores) never reaches them.
    Outcome check(const QList<FingerprintConditionArgument> &args,
        std::chrono::milliseconds idle = test::kStateWait, std::chrono::milliseconds total = test::kStateWait,
        CancellationToken token = {}, HttpSession *session = nullptr)
    {
        // The fixture must outlive the awaited task, because logger() points into it; capture
        // collects every line logged in between.
        const test::AgentLogFixture logging;
        const test::LogCapture capture;
        // On a watchdog time-out or an exception, awaitValue fails the test at this line and
        // returns none; value_or(false) turns that into a false result so the remaining assertions
        // still run.
        const std::optional<bool> result = test::awaitValue(
            checkWebContent(args, logging.logger(), session ? *session : *m_session, token, idle, total));
        return { result.value_or(false), capture.messages(QStringLiteral("Logger")) };
    }

    // Shared by every test that passes no session of its own; it is created in initTestCase and
    // released in cleanupTestCase.
    std::unique_ptr<HttpSession> m_session;

private Q_SLOTS:
    void initTestCase()
    {
        m_session = std::make_unique<HttpSession>(test::loopbackSessionOptions());
        // Qt creates some descriptors once per session (its HTTP thread): make them now.
        HttpResponder server;
        // This warm-up request also asserts that HttpResponder's default answer passes a check
        // with no pattern.
        QVERIFY(check(arguments(text(server.url()))).result);
    }

    void cleanupTestCase() { m_session.reset(); }

    // The rows straddle the edges of 2xx: 299 passes and 300 fails, and 304 counts as a failure
    // like 404 and 500.
    void statusDecides_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("304") << 304 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }

    void statusDecides()
    {
        QFETCH(int, status);
        QFETCH(bool, expected);
        HttpResponder server;
        // 204 and 304 get an empty body because HTTP gives those statuses no body.
        server.answerAll(HttpAnswer::with(status, status == 204 || status == 304 ? QByteArray() : "page"));
        const QString url = text(server.url(QStringLiteral("/page")));
        const Outcome outcome = check(arguments(url));
        QCOMPARE(outcome.result, expected);
        // With no match argument, the first line echoes the url followed by "for no match
        // specified".
        QCOMPARE(outcome.lines.value(0),
            QStringLiteral("Checking ") + url + QStringLiteral(" for no match specified"));
        // A success logs "URL fetch succeeded for <url>"; a failure logs the url and the numeric
        // status, for example "HTTP response from <url> was 404". Either way there are exactly two
        // lines.
        QCOMPARE(outcome.lines.value(1),
            expected ? QStringLiteral("URL fetch succeeded for ") + url
                     : QStringLiteral("HTTP response from %1 was %2").arg(url).arg(status));
        QCOMPARE(outcome.lines.size(), 2);
    }

    // Without a pattern any page will do, but not one that could not be decoded.
    void pageThatCannotBeDecodedIsFalse()
    {
        HttpResponder server;
        // The header claims deflate, but the body is not deflate data, so decoding fails. The
        // condition logs a caught error and returns false even though no pattern needs the text.
        server.answerAll(HttpAnswer::with(200, "not deflate", { { "Content-Encoding", "deflate" } }));
        const QString url = text(server.url(QStringLiteral("/page")));
        const Outcome outcome = check(arguments(url));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines.size(), 2);
        QVERIFY2(outcome.lines[1].startsWith(QStringLiteral("Caught error checking url ")),
            qPrintable(outcome.lines[1]));
    }

    void requestBypassesCaches()
    {
        HttpResponder server;
        QVERIFY(check(arguments(text(server.url()))).result);
        QVERIFY(check(arguments(text(server.url()))).result);
        // Two identical fetches must both reach the server; a cached answer would leave only one
        // request recorded.
        QCOMPARE(server.requests().size(), 2);
        const test::RecordedRequest request = server.requests().constLast();
        QCOMPARE(request.method, QByteArray("GET"));
        // The last request must be a plain GET with Cache-Control: no-cache and an empty body.
        QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(request.body, QByteArray());
    }

    void pageAgainstPattern_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("match");
        QTest::addColumn<bool>("expected");
        QTest::newRow("found") << QByteArray("Welcome to HQ") << QStringLiteral("HQ") << true;
        // The pattern runs on the decoded text and is case-sensitive, so lowercase "hq" does not
        // satisfy "HQ".
        QTest::newRow("case-sensitive") << QByteArray("welcome to hq") << QStringLiteral("HQ") << false;
        // The escape in the pattern has to match the character decoded from the two UTF-8 bytes in
        // the body.
        QTest::newRow("UTF-8 text") << QByteArray("Caf\xc3\xa9 Nord") << QStringLiteral("Caf\\u00e9") << true;
        // The row expects (?m) to let ^ and $ anchor at each line of a body whose lines end in
        // CRLF.
        QTest::newRow("anchored over lines")
            << QByteArray("a\r\nsite: B\r\n") << QStringLiteral("(?m)^site: B$") << true;
        // An empty 200 body is still searchable text: ^$ matches it.
        QTest::newRow("empty page") << QByteArray() << QStringLiteral("^$") << true;
        // The body is exactly kWebContentMaxBodySize bytes: the cap minus 7 'a's, plus the 7
        // letters of "Welcome". The capture group repeats over the whole page, which checks that
        // the largest allowed page is searched within the wide default bounds.
        QTest::newRow("largest page, group repeated over all of it")
            << QByteArray(kWebContentMaxBodySize - 7, 'a') + "Welcome" << QStringLiteral("(?s)(.)*Welcome")
            << true;
    }

    void pageAgainstPattern()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, match);
        QFETCH(bool, expected);
        HttpResponder server;
        server.answerAll(HttpAnswer::with(200, body));
        const QString url = text(server.url());
        const Outcome outcome = check(arguments(url, match));
        QCOMPARE(outcome.result, expected);
        // A pattern check logs exactly two lines: "Checking <url> for <pattern>" and "Regex result
        // is true" or "false".
        QCOMPARE(outcome.lines,
            (QStringList { QStringLiteral("Checking ") + url + QStringLiteral(" for ") + match,
                QStringLiteral("Regex result is ") + QLatin1String(expected ? "true" : "false") }));
    }

    void pageThatIsNotUtf8()
    {
        HttpResponder server;
        // A cut multi-byte sequence at the end is as invalid as a stray byte.
        for (const QByteArray &body :
            { QByteArray("\x89PNG\r\n\x1a\n\xff\x00", 10), QByteArray("HQ \xe2\x82") }) {
            server.answerAll(HttpAnswer::with(200, body));
            const QString url = text(server.url());
            QVERIFY2(check(arguments(url)).result, "without a pattern the text is never needed");
            const Outcome outcome = check(arguments(url, QStringLiteral("HQ")));
            QVERIFY(!outcome.result);
            QCOMPARE(outcome.lines.size(), 2);
            // With a pattern, the text has to be decoded; that fails, and the second line says
            // "not UTF-8".
            QVERIFY(outcome.lines[1].contains(QStringLiteral("not UTF-8")));
        }
    }

    void invalidPatternIsFalse()
    {
        HttpResponder server;
        // "(" opens a group that is never closed, so the pattern cannot compile. The check after
        // this one requires the error line to carry a message after its prefix.
        const Outcome outcome = check(arguments(text(server.url()), QStringLiteral("(")));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines.size(), 2);
        QVERIFY(outcome.lines[1].startsWith(QStringLiteral("Caught error checking url ")));
        QVERIFY(outcome.lines[1].size() > QStringLiteral("Caught error checking url ").size());
    }

    void searchWithinTheTotalBound()
    {
        HttpResponder server;
        // "fourth floor east wing " is 23 characters, so the page is 23 × 200 = 4600 bytes and
        // never contains "floor 3".
        server.answerAll(HttpAnswer::with(200, QByteArray("fourth floor east wing ").repeated(200)));
        // Runs for minutes unbounded; the fetch is quick, so the search meets the total bound.
        const Outcome outcome
            = check(arguments(text(server.url()), QStringLiteral("(?:\\w+\\s?)*floor 3")), 5s, 300ms);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines.value(1),
            QStringLiteral("Caught error checking url The pattern search timed out."));
        QCOMPARE(outcome.lines.size(), 2);
    }

    void missingOrUnusableUrl_data()
    {
        QTest::addColumn<QList<FingerprintConditionArgument>>("args");
        // A missing url argument, an empty url and an unparsable string all log only the single
        // "Missing arguments" line, with no "Checking" line before it.
        QTest::newRow("no url argument")
            << QList<FingerprintConditionArgument> { { QStringLiteral("match"), QStringLiteral("x") } };
        QTest::newRow("empty url") << arguments(QString());
        QTest::newRow("not a url") << arguments(QStringLiteral("not a url"));
    }

    void missingOrUnusableUrl()
    {
        QFETCH(QList<FingerprintConditionArgument>, args);
        const Outcome outcome = check(args);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines, QStringList { QStringLiteral("Missing arguments for webContent task") });
    }

    void onlyWebPagesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        // Both values pass the argument check, so a "Checking" line is logged first; the check is
        // then refused with "unsupported URL".
        QTest::newRow("file URL") << QStringLiteral("file://localhost/etc/hostname");
        QTest::newRow("no scheme or host") << QStringLiteral("/index.html");
    }

    void onlyWebPagesAreFetched()
    {
        QFETCH(QString, url);
        const Outcome outcome = check(arguments(url));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines,
            (QStringList { QStringLiteral("Checking ") + url + QStringLiteral(" for no match specified"),
                QStringLiteral("Caught error checking url unsupported URL") }));
    }

    void redirects_data()
    {
        // fromHttps makes the first server speak TLS with a self-signed loopback certificate.
        QTest::addColumn<bool>("fromHttps");
        QTest::addColumn<QString>("target"); // "" for the plain server's /final page
        QTest::addColumn<bool>("expected");
        QTest::newRow("http to http") << false << QString() << true;
        // Intranet and captive pages often do this; the probe carries nothing to protect.
        QTest::newRow("https to http") << true << QString() << true;
        // A redirect to a file URL fails with the same "unsupported URL" error as asking for one
        // directly, and the plain server gets no request.
        QTest::newRow("to a file") << false << QStringLiteral("file:///etc/hostname") << false;
    }

    void redirects()
    {
        QFETCH(bool, fromHttps);
        QFETCH(QString, target);
        QFETCH(bool, expected);
        // Plain rows use a default certificate that is never used.
        const test::SelfSignedCertificate certificate
            = fromHttps ? test::SelfSignedCertificate::forLoopback() : test::SelfSignedCertificate();
        HttpResponder start(fromHttps ? std::optional(certificate.serverConfiguration()) : std::nullopt);
        HttpResponder plain;
        plain.answerAll(HttpAnswer::with(200, "site HQ"));
        start.answerAll(HttpAnswer::redirect(
            302, target.isEmpty() ? plain.url(QStringLiteral("/final")) : QUrl(target, QUrl::StrictMode)));
        // Each row uses its own session: the https row uses the certificate's options so the
        // self-signed server is accepted, and the other rows use loopback options.
        HttpSession session(fromHttps ? certificate.sessionOptions() : test::loopbackSessionOptions());

        const Outcome outcome
            = check(arguments(text(start.url(QStringLiteral("/start"))), QStringLiteral("HQ")), 5s, 10s, {},
                &session);
        QCOMPARE(outcome.result, expected);
        QCOMPARE(outcome.lines.value(1),
            expected ? QStringLiteral("Regex result is true")
                     : QStringLiteral("Caught error checking url unsupported URL"));
        // The first server is asked exactly once, and the redirect is followed at most once to the
        // plain server.
        QCOMPARE(start.requests().size(), 1);
        QCOMPARE(plain.requests().size(), expected ? 1 : 0);
    }

    void transportFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("server never answers")
            << 0 << QStringLiteral("Caught error checking url The request timed out.");
        QTest::newRow("host never answers")
            << 1 << QStringLiteral("Caught error checking url The request timed out.");
        QTest::newRow("slow drip past the total bound")
            << 2 << QStringLiteral("Caught error checking url The request timed out.");
        QTest::newRow("connection refused")
            << 3 << QStringLiteral("Caught error checking url Connection refused (ECONNREFUSED)");
        // An empty expected line accepts any caught-error line, because the message for a cut body
        // is not pinned.
        QTest::newRow("body cut short") << 4 << QString();
    }

    void transportFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, expectedLine);
        HttpResponder server;
        const test::UnansweredPort unanswered;
        QVERIFY(unanswered.isReady());
        quint16 refusedPort = 0;
        {
            // The server is destroyed when this block ends, which leaves its port closed; the
            // connection in kind 3 is refused there.
            const test::TcpTestServer closed;
            refusedPort = closed.port();
        }
        QUrl url = server.url();
        switch (kind) {
        case 0:
            // The server accepts but never answers, so the 300 ms idle bound ends the check.
            server.answerAll(HttpAnswer::hold());
            break;
        case 1:
            url = unanswered.url();
            break;
        case 2:
            // Data arrives every 20 ms, well inside the 300 ms idle bound, so only the 600 ms
            // total bound can end it.
            server.answerAll(HttpAnswer::drip("HQ ", 20ms));
            break;
        case 3:
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort));
            break;
        case 4:
            server.answerAll(HttpAnswer::closeEarly(200, "HQ", 1000));
            break;
        }
        // The count is taken after the servers and ports exist. Afterwards it must fall back to
        // this level, which shows that a failed fetch holds on to no descriptor.
        const int before = test::openFileDescriptorCount();
        // The idle time-out stays above the drip interval, so only the total bound ends a drip.
        const Outcome outcome = check(arguments(text(url), QStringLiteral("HQ")), 300ms, 600ms);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines.size(), 2);
        if (expectedLine.isEmpty())
            QVERIFY(outcome.lines[1].startsWith(QStringLiteral("Caught error checking url ")));
        else
            QCOMPARE(outcome.lines[1], expectedLine);
        // Earlier connections may still be closing, so the count may drop below its start.
        QTRY_VERIFY_WITH_TIMEOUT(test::openFileDescriptorCount() <= before, test::kStateWaitMs);
    }

    void boundsAreNeverCutShort_data()
    {
        QTest::addColumn<bool>("drip");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("totalMs");
        QTest::newRow("idle bound: server never answers") << false << 300 << 10000;
        QTest::newRow("total bound: slow drip") << true << 10000 << 300;
    }

    void boundsAreNeverCutShort()
    {
        QFETCH(bool, drip);
        QFETCH(int, idleMs);
        QFETCH(int, totalMs);
        // This is the earliest moment a check may end: min(300, 10000) = 300 ms for the first row
        // and min(10000, 300) = 300 ms for the second.
        const int expectedMs = std::min(idleMs, totalMs);
        HttpResponder server;
        server.answerAll(drip ? HttpAnswer::drip("HQ ", 20ms) : HttpAnswer::hold());
        // Fetches started a few milliseconds apart, so that no timer happens to line up.
        QList<std::shared_ptr<qint64>> ends;
        // Eight checks overlap on the shared session. Each must end no earlier than its bound,
        // even though timers fire at slightly different points.
        for (int i = 0; i < 8; ++i) {
            QElapsedTimer started;
            started.start();
            // -1 means the check has not ended yet. timeToEnd writes the elapsed milliseconds once
            // the check returns false.
            ends.append(std::make_shared<qint64>(-1));
            [[maybe_unused]] const QCoro::Task<> task = timeToEnd(
                checkWebContent(arguments(text(server.url()), QStringLiteral("HQ")), nullptr, *m_session, {},
                    std::chrono::milliseconds(idleMs), std::chrono::milliseconds(totalMs)),
                started, ends.last());
            QTest::qWait(7);
        }
        for (const auto &ended : std::as_const(ends)) {
            // The test first waits for the check to end, then fails with the measured time if it
            // ended before expectedMs.
            QTRY_VERIFY_WITH_TIMEOUT(*ended >= 0, test::kStateWaitMs);
            QVERIFY2(*ended >= expectedMs, qPrintable(QStringLiteral("ended after %1 ms").arg(*ended)));
        }
    }

    void bodyIsCapped_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("expected");
        // A body of exactly the cap passes and one byte more fails; the expected message gives the
        // cap as 1048576 bytes.
        QTest::newRow("exactly the cap") << kWebContentMaxBodySize << true;
        QTest::newRow("one byte more") << kWebContentMaxBodySize + 1 << false;
    }

    void bodyIsCapped()
    {
        QFETCH(qint64, size);
        QFETCH(bool, expected);
        HttpResponder server;
        // There is no pattern, so only the body size decides the result.
        server.answerAll(HttpAnswer::with(200, QByteArray(size, 'a')));
        const Outcome outcome = check(arguments(text(server.url())));
        QCOMPARE(outcome.result, expected);
        if (!expected) {
            QCOMPARE(outcome.lines.value(1),
                QStringLiteral("Caught error checking url The response body is larger than 1048576 bytes"));
        }
    }

    void cancellationAbortsTheFetch()
    {
        HttpResponder server;
        server.answerAll(HttpAnswer::hold());
        CancellationToken token;
        // The token is captured by value and cancelled after 50 ms while the server holds the
        // request. The 10 s and 30 s bounds are far away, so the cancellation is what ends the
        // check.
        QTimer::singleShot(50ms, [token] { token.cancel(); });
        const Outcome outcome = check(arguments(text(server.url())), 10s, 30s, token);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.lines.value(1), QStringLiteral("Caught error checking url cancelled"));

        // A token cancelled before the check starts ends it at once.
        QVERIFY(!check(arguments(text(server.url())), 10s, 30s, token).result);
    }
};

ONDREL_TEST(WebContentConditionTest)
#include "tst_WebContentCondition.moc"
