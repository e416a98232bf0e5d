// SPDX-License-Identifier: MIT
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "os/net/HttpSession.h"
#include "os/net/HttpTransfer.h"
#include "support/AwaitTask.h"
#include "support/FloodServer.h"
#include "support/HttpResponder.h"
#include "support/LoopbackSession.h"
#include "support/NetworkNamespace.h"
#include "support/SelfSignedCertificate.h"
#include "support/SilentNameServer.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FloodServer;
using test::HttpAnswer;
using test::HttpResponder;

namespace {

// The byte cap given to most exchanges below: 1024 × 1024 = 1,048,576 bytes. The failures that
// tests expect at the cap (tooLarge, and the decoding rows over it) are measured against this
// number.
constexpr qint64 kCap = 1024 * 1024;
// One piece of the flood server's answer, with its chunk framing.
constexpr qint64 kFloodPiece = 1024 * 1024 + 16;

// The transfer lives in the coroutine's frame, so it stays alive until its result has been awaited
// and is destroyed when the coroutine returns. The session pointer must outlive the awaited task.
QCoro::Task<HttpTransferResult> exchange(HttpSession *session, HttpRequest request, HttpTransferLimits limits)
{
    // The limits are passed through unchanged. Callers here give a time limit first and a byte cap
    // last, or `{}` for the defaults.
    HttpTransfer transfer(*session, std::move(request), limits);
    co_return co_await transfer.result();
}

HttpRequest requestOf(const QByteArray &verb, const QUrl &url)
{
    // Any verb other than exactly "GET" yields a POST carrying a small JSON body "{}". A
    // misspelled verb in a data row would therefore silently test POST.
    return verb == "GET" ? HttpRequest::get(url) : HttpRequest::post(url, "{}", "application/json");
}

// A body in the zlib form of the "deflate" content coding.
QByteArray deflated(const QByteArray &plain)
{
    // qCompress emits a 4-byte length header followed by a zlib stream (header, deflate data,
    // checksum). Dropping the first four bytes leaves exactly the zlib stream that
    // "Content-Encoding: deflate" carries.
    return qCompress(plain).mid(4); // without Qt's length prefix
}

// What the kernel may hold of a loopback stream that the client never read: the largest
// receive buffer on its end and the largest send buffer on the server's.
qint64 largestSocketBuffers()
{
    // Returns -1 when either sysctl file cannot be opened or parsed. The caller checks that the
    // sum is positive before using it as a bound.
    qint64 total = 0;
    for (const QString &name : { u"tcp_rmem"_s, u"tcp_wmem"_s }) {
        QFile file(u"/proc/sys/net/ipv4/"_s + name);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        // Each file holds three numbers: minimum, default and maximum. simplified() collapses the
        // whitespace and drops the trailing newline, so the last token split off is the maximum.
        total += file.readAll().simplified().split(' ').constLast().toLongLong(&ok);
        if (!ok)
            return -1;
    }
    return total;
}

qsizetype threadCount()
{
    // Linux gives every thread of the process a directory under /proc/self/task, so the entry
    // count is the current thread count.
    return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

qint64 residentBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

QString describe(const std::optional<HttpTransferResult> &result)
{
    // Empty when there is no result or no failure. This keeps the QVERIFY2 messages below valid in
    // every case.
    return result && result->failure ? result->failure->description : QString();
}

} // namespace

// Registering these types lets QTest carry them through addColumn and QFETCH as data-row values.
Q_DECLARE_METATYPE(ondrel::HttpError)
Q_DECLARE_METATYPE(ondrel::HttpRedirects)
Q_DECLARE_METATYPE(ondrel::HttpTransferLimits)
Q_DECLARE_METATYPE(ondrel::test::FloodServer::Kind)
Q_DECLARE_METATYPE(ondrel::test::HttpAnswer)

class HttpTransferTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object and rebuilt around each test call. Transfers, and the
    // activeTransfers() count, never carry over from one test or data row to the next.
    std::unique_ptr<HttpSession> m_session;

private Q_SLOTS:
    // QTest calls init before each test function, and before each data row of a data-driven one.
    // Every row therefore starts with a fresh loopback session.
    void init() { m_session = std::make_unique<HttpSession>(test::loopbackSessionOptions()); }

    // Destroys the session after each test, before the next init builds a new one.
    void cleanup() { m_session.reset(); }

    void fastEndlessAnswerEndsAtTheCap_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    // The server writes as fast as loopback takes it: the cap holds as the bytes arrive, and
    // nothing is read past it.
    void fastEndlessAnswerEndsAtTheCap()
    {
        QFETCH(QByteArray, verb);
        FloodServer server(FloodServer::Kind::chunkedBody);
        const auto result = test::awaitValue(
            exchange(m_session.get(), requestOf(verb, server.url()), { 60s, std::nullopt, kCap }));
        QVERIFY(result);
        QVERIFY(result->failure);
        QVERIFY(result->failure->tooLarge());
        QCOMPARE(result->statusCode, 200);
        const qint64 buffers = largestSocketBuffers();
        QVERIFY(buffers > 0);
        // The server may have written at most the capped bytes, plus what the two socket buffers
        // can hold unread, plus a slack of two flood pieces (2 × 1,048,592 = 2,097,184 bytes). A
        // client that kept reading past the cap would exceed this.
        QCOMPARE_LT(server.writtenBytes(), kCap + buffers + 2 * kFloodPiece);
        // The server counts connections the client closed. QTRY allows for the close arriving
        // after the result.
        QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient(), 1, test::kStateWaitMs);
    }

    void hostileAnswerEndsWithinItsBound_data()
    {
        QTest::addColumn<FloodServer::Kind>("kind");
        QTest::addColumn<HttpError>("error");
        QTest::newRow("endless header line") << FloodServer::Kind::endlessHeader << HttpError::headerTooLarge;
        QTest::newRow("endless header lines")
            << FloodServer::Kind::endlessHeaderLines << HttpError::headerTooLarge;
        QTest::newRow("endless chunked body") << FloodServer::Kind::chunkedBody << HttpError::tooLarge;
        QTest::newRow("gzip bomb") << FloodServer::Kind::gzipBomb << HttpError::tooLarge;
    }

    // At full speed, each ends at its bound, not at a time-out; the connection closes at once,
    // and nothing stays behind: no thread, no memory that grows.
    void hostileAnswerEndsWithinItsBound()
    {
        QFETCH(FloodServer::Kind, kind);
        QFETCH(HttpError, error);
        FloodServer server(kind);
        // Baselines taken before the exchange. Threads or memory left behind by the transfer show
        // up as growth against them.
        const qsizetype threadsBefore = threadCount();
        const qint64 residentBefore = residentBytes();

        const auto result = test::awaitValue(
            exchange(m_session.get(), HttpRequest::get(server.url()), { 60s, std::nullopt, kCap }));
        // Taken right after the result arrives, so it can be compared with the server's time of
        // the last close.
        const auto ended = std::chrono::steady_clock::now();
        QVERIFY(result);
        QVERIFY(result->failure);
        QVERIFY2(result->failure->code == error, qPrintable(describe(result)));
        QCOMPARE(m_session->activeTransfers(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient(), 1, test::kStateWaitMs);
        // The client must close within one second of reporting the failure, not on a later
        // time-out.
        QCOMPARE_LT(*server.lastClosed() - ended, 1s);
        // Worker threads may end a little after the result, hence QTRY. The count may not stay
        // above the baseline.
        QTRY_COMPARE_LE_WITH_TIMEOUT(threadCount(), threadsBefore, test::kStateWaitMs);
        // Resident memory may grow by less than 10,000,000 bytes. A decoder that held the whole
        // gzip bomb's output would far exceed this.
        QCOMPARE_LT(residentBytes() - residentBefore, 10 * 1000 * 1000);
    }

    void exchangeStartedWhileAnotherIsStuckIsAnsweredAtOnce_data()
    {
        QTest::addColumn<HttpAnswer>("stuck");
        QTest::newRow("no answer") << HttpAnswer::hold();
        QTest::newRow("a body that trickles") << HttpAnswer::drip("x", 50ms);
    }

    void exchangeStartedWhileAnotherIsStuckIsAnsweredAtOnce()
    {
        QFETCH(HttpAnswer, stuck);
        HttpResponder stalling;
        stalling.answerAll(stuck);
        HttpResponder healthy;
        healthy.answerAll(HttpAnswer::with(200, "fine"));

        // Started without awaiting. Waiting until the stalling server has recorded the request
        // makes the second exchange overlap one that is truly in progress.
        HttpTransfer stuckTransfer(*m_session, HttpRequest::get(stalling.url()), { 60s, std::nullopt, kCap });
        QTRY_COMPARE_WITH_TIMEOUT(stalling.requests().size(), 1, test::kStateWaitMs);
        const auto next = test::awaitValue(exchange(m_session.get(),
            HttpRequest::post(healthy.url(), "{}", "application/json"), { 60s, std::nullopt, kCap }));
        QVERIFY(next);
        QVERIFY2(!next->failure, qPrintable(describe(next)));
        QCOMPARE(next->body, QByteArray("fine"));
        // The stuck transfer is still open after the healthy one ended, so exactly one remains
        // active.
        QCOMPARE(m_session->activeTransfers(), 1);

        // Cancelling and then awaiting the result must yield a cancelled failure and leave the
        // session with no active transfer.
        stuckTransfer.cancel();
        const auto cancelled = test::awaitValue(stuckTransfer.result());
        QVERIFY(cancelled && cancelled->failure && cancelled->failure->cancelled());
        QCOMPARE(m_session->activeTransfers(), 0);
    }

    void contentThatCannotBeDecodedIsAFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("expectedSize"); // -1: a failure
        // 12 × 1024 × 1024 = 12,582,912 spaces. Deflated, they are far smaller than kCap, but
        // decoded they are twelve times it.
        const QByteArray spaces(12 * 1024 * 1024, ' ');
        // The expected size is the decoded length: {"a":1} is 7 bytes.
        QTest::newRow("deflate") << 200 << QByteArray("deflate") << deflated("{\"a\":1}") << kCap
                                 << qint64(7);
        QTest::newRow("corrupt deflate")
            << 200 << QByteArray("deflate") << QByteArray("not deflate") << kCap << qint64(-1);
        QTest::newRow("corrupt gzip")
            << 200 << QByteArray("gzip") << QByteArray("\x1f\x8b\x08garbage") << kCap << qint64(-1);
        // A cap of 4 × 12,582,912 = 50,331,648 bytes lets the full decoded body through. The cap
        // applies to the decoded size, not the compressed one.
        QTest::newRow("highly compressed within the cap")
            << 200 << QByteArray("deflate") << deflated(spaces) << 4 * spaces.size() << spaces.size();
        // The same body under kCap fails, because its decoded size exceeds 1,048,576 bytes even
        // though the bytes on the wire do not.
        QTest::newRow("highly compressed over the cap")
            << 200 << QByteArray("deflate") << deflated(spaces) << kCap << qint64(-1);
        // Error statuses without a coding are not failures: the body comes back whole, 6 bytes
        // here and 4 in the next row.
        QTest::newRow("418") << 418 << QByteArray() << QByteArray("teapot") << kCap << qint64(6);
        QTest::newRow("404") << 404 << QByteArray() << QByteArray("gone") << kCap << qint64(4);
    }

    void contentThatCannotBeDecodedIsAFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, cap);
        QFETCH(qint64, expectedSize);
        HttpResponder server;
        test::RawHeaders headers;
        // Rows with an empty coding send no Content-Encoding header at all.
        if (!coding.isEmpty())
            headers.append({ "Content-Encoding", coding });
        server.answerAll(HttpAnswer::with(status, body, headers));
        const auto result = test::awaitValue(
            exchange(m_session.get(), HttpRequest::get(server.url()), { 60s, std::nullopt, cap }));
        QVERIFY(result);
        // A negative expected size means the result must carry a failure and no partial body.
        if (expectedSize < 0) {
            QVERIFY(result->failure);
            QVERIFY(result->body.isEmpty());
            return;
        }
        QVERIFY2(!result->failure, qPrintable(describe(result)));
        QCOMPARE(result->statusCode, status);
        QCOMPARE(result->body.size(), expectedSize);
    }

    void controlCharacterInAHeaderValueIsNeverSent_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("sent");
        for (const char *const method : { "GET", "POST" }) {
            const QByteArray verb(method);
            // Builds row names from the verb and a label, such as "GET clean". Each label is added
            // once per verb.
            const auto row
                = [method](const char *name) -> QTestData & { return QTest::addRow("%s %s", method, name); };
            row("clean") << verb << QByteArray("W/\"tag-1\" key=/+ !~") << true;
            row("UTF-8") << verb << QByteArray("caf\xc3\xa9") << true;
            row("CRLF and a header of its own") << verb << QByteArray("tag\r\nX-Injected: yes") << false;
            row("LF") << verb << QByteArray("tag\n") << false;
            // The explicit length of 8 keeps the NUL and "tail"; without it, construction from a C
            // string would stop at the NUL.
            row("NUL") << verb << QByteArray("tag\0tail", 8) << false;
            row("tab") << verb << QByteArray("tag\ttail") << false;
            row("DEL") << verb << QByteArray("tag\x7f") << false;
            row("C1 next line") << verb << QByteArray("tag\xc2\x85tail") << false;
            row("C1 next line in Latin-1") << verb << QByteArray("tag\x85tail") << false;
            row("Latin-1 letter") << verb << QByteArray("caf\xe9") << true;
        }
    }

    void controlCharacterInAHeaderValueIsNeverSent()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, value);
        QFETCH(bool, sent);
        HttpResponder server;
        HttpRequest request = requestOf(verb, server.url());
        // An ordinary header sent alongside, so a rejection can be seen to name only
        // If-None-Match.
        request.setHeader("X-Clean", "yes");
        request.setHeader("If-None-Match", value);
        // Empty braces give the default limits.
        const auto result = test::awaitValue(exchange(m_session.get(), request, {}));
        QVERIFY(result);
        if (sent) {
            QVERIFY2(!result->failure, qPrintable(describe(result)));
            QCOMPARE(server.requests().size(), 1);
            QCOMPARE(server.requests().constFirst().header("If-None-Match"), value);
            return;
        }
        QVERIFY(result->failure);
        // An unsafe value fails the whole request before it is sent: the server records nothing.
        // The description must not echo the value, which is checked through "tag".
        QCOMPARE(result->failure->code, HttpError::unsafeHeader);
        QCOMPARE(result->unsafeHeader, QByteArray("If-None-Match"));
        QVERIFY(!result->failure->description.contains(u"tag"_s));
        QVERIFY(server.requests().isEmpty());
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<HttpRedirects>("policy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target"); // "same", "other" (another port), "ftp"
        QTest::addColumn<QString>("expected"); // "GET"/"POST": the method that reached the target

        using R = HttpRedirects;
        QTest::newRow("GET 301") << QByteArray("GET") << R::noLessSafe << 301 << u"other"_s << u"GET"_s;
        QTest::newRow("GET 308") << QByteArray("GET") << R::noLessSafe << 308 << u"other"_s << u"GET"_s;
        QTest::newRow("POST 302 becomes a GET")
            << QByteArray("POST") << R::noLessSafe << 302 << u"other"_s << u"GET"_s;
        QTest::newRow("POST 303 becomes a GET")
            << QByteArray("POST") << R::sameOrigin << 303 << u"same"_s << u"GET"_s;
        QTest::newRow("POST 307 comes back")
            << QByteArray("POST") << R::sameOrigin << 307 << u"same"_s << u"answer 307"_s;
        QTest::newRow("same origin only")
            << QByteArray("GET") << R::sameOrigin << 302 << u"other"_s << u"answer 302"_s;
        QTest::newRow("to ftp") << QByteArray("GET") << R::anyWeb << 302 << u"ftp"_s << u"unsupportedUrl"_s;
        QTest::newRow("to ftp, same origin only")
            << QByteArray("GET") << R::sameOrigin << 302 << u"ftp"_s << u"answer 302"_s;
    }

    void redirects()
    {
        QFETCH(QByteArray, verb);
        QFETCH(HttpRedirects, policy);
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        HttpResponder start;
        HttpResponder other;
        other.answerAll(HttpAnswer::with(200, "arrived"));
        // The handler answers the followed request at /arrived with 200. Every other path gets a
        // redirect with the row's status to the chosen target.
        start.setHandler([&](const test::RecordedRequest &request) {
            if (request.url.path() == u"/arrived")
                return HttpAnswer::with(200, "arrived");
            const QUrl location = target == u"same" ? start.url(u"/arrived"_s)
                : target == u"other"                ? other.url(u"/arrived"_s)
                                                    : QUrl(u"ftp://127.0.0.1/file"_s);
            return HttpAnswer::redirect(status, location);
        });
        HttpRequest request = requestOf(verb, start.url(u"/start"_s));
        request.redirects = policy;
        const auto result = test::awaitValue(exchange(m_session.get(), request, {}));
        QVERIFY(result);

        // The first request on the start server is the original /start. Dropping it leaves only
        // requests that followed a redirect, on either server.
        QList<test::RecordedRequest> arrived = start.requests().mid(1) + other.requests();
        // The expected column selects the case. "GET" or "POST" means the redirect was followed.
        // "answer N" means the redirect itself came back as the result. Anything else must be an
        // unsupportedUrl failure.
        if (expected == u"GET" || expected == u"POST") {
            QVERIFY2(!result->failure, qPrintable(describe(result)));
            QCOMPARE(result->body, QByteArray("arrived"));
            QCOMPARE(result->url.path(), u"/arrived"_s);
            QCOMPARE(arrived.size(), 1);
            QCOMPARE(arrived.constFirst().method, expected.toLatin1());
            // A GET that arrives must carry no body, so a followed POST that became a GET did not
            // keep its "{}".
            QVERIFY(expected == u"POST" || arrived.constFirst().body.isEmpty());
        } else if (expected.startsWith(u"answer ")) {
            QVERIFY2(!result->failure, qPrintable(describe(result)));
            // mid(7) drops "answer " (seven characters), so "answer 307" yields 307.
            QCOMPARE(result->statusCode, expected.mid(7).toInt());
            QVERIFY(arrived.isEmpty());
        } else {
            QVERIFY(result->failure);
            QCOMPARE(result->failure->code, HttpError::unsupportedUrl);
        }
    }

    void redirectLoopEnds()
    {
        HttpResponder server;
        // Every answer redirects back to the same server, so the chain can only end at the
        // redirect limit.
        server.answerAll(HttpAnswer::redirect(302, server.url(u"/again"_s)));
        const auto result = test::awaitValue(exchange(m_session.get(), HttpRequest::get(server.url()), {}));
        QVERIFY(result && result->failure);
        QCOMPARE(result->failure->code, HttpError::tooManyRedirects);
        // One request for the original plus one for each redirect followed before giving up: a
        // limit of N gives N + 1.
        QCOMPARE(server.requests().size(), kHttpMaxRedirects + 1);
    }

    void httpsToHttp_data()
    {
        QTest::addColumn<HttpRedirects>("policy");
        QTest::addColumn<bool>("followed");
        QTest::newRow("no less safe") << HttpRedirects::noLessSafe << false;
        QTest::newRow("any web page") << HttpRedirects::anyWeb << true;
    }

    void httpsToHttp()
    {
        QFETCH(HttpRedirects, policy);
        QFETCH(bool, followed);
        const test::SelfSignedCertificate certificate = test::SelfSignedCertificate::forLoopback();
        HttpResponder secure(certificate.serverConfiguration());
        HttpResponder plain;
        secure.answerAll(HttpAnswer::redirect(302, plain.url(u"/plain"_s)));
        // This session trusts the self-signed certificate, so only the redirect policy decides
        // whether the plain server is reached.
        HttpSession session(certificate.sessionOptions());
        HttpRequest request = HttpRequest::get(secure.url());
        request.redirects = policy;
        const auto result = test::awaitValue(exchange(&session, request, {}));
        QVERIFY(result);
        QVERIFY2(!result->failure, qPrintable(describe(result)));
        // Under noLessSafe, the 302 from the secure server is returned as an ordinary answer, not
        // a failure.
        QCOMPARE(result->statusCode, followed ? 200 : 302);
        QCOMPARE(plain.requests().size(), followed ? 1 : 0);
    }

    void tlsIsVerified_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("answered");
        QTest::newRow("trusted") << true << u"127.0.0.1"_s << true;
        QTest::newRow("unknown issuer") << false << u"127.0.0.1"_s << false;
        // Same certificate and server, reached by a different host name in the URL; this row
        // expects a TLS failure.
        QTest::newRow("another host name") << true << u"localhost"_s << false;
    }

    void tlsIsVerified()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, host);
        QFETCH(bool, answered);
        const test::SelfSignedCertificate certificate = test::SelfSignedCertificate::forLoopback();
        HttpResponder server(certificate.serverConfiguration());
        // Without the certificate's session options, the issuer is unknown to the session.
        HttpSession session(trusted ? certificate.sessionOptions() : test::loopbackSessionOptions());
        QUrl url = server.url();
        url.setHost(host);
        const auto result
            = test::awaitValue(exchange(&session, HttpRequest::get(url), { 5s, std::nullopt, kCap }));
        QVERIFY(result);
        if (answered) {
            QVERIFY2(!result->failure, qPrintable(describe(result)));
            QCOMPARE(result->statusCode, 200);
            return;
        }
        QVERIFY(result->failure);
        QCOMPARE(result->failure->code, HttpError::tls);
    }

    // A name server that never answers holds up neither the exchange's end nor the event
    // loop; libcurl's look-up thread ends with the resolver's own time-out.
    void silentNameServerEndsWithTheExchange()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        constexpr std::chrono::seconds resolverTimeout { 5 };
        // A name server that never replies, with a 5 s resolver time-out, and the hosts content
        // given for the namespace.
        const test::SilentNameServer names(ns, resolverTimeout, "127.0.0.1 localhost\n");
        QVERIFY(names.isReady());
        HttpSession session(test::loopbackSessionOptions());
        const qsizetype threadsBefore = threadCount();

        QElapsedTimer clock;
        clock.start();
        const auto result = test::awaitValue(exchange(
            &session, HttpRequest::get(QUrl(u"http://silent.test./"_s)), { 200ms, std::nullopt, kCap }));
        QVERIFY(result && result->failure);
        QVERIFY(result->failure->timedOut());
        // The exchange must time out well before the resolver's 5000 ms, showing it did not wait
        // for the look-up.
        QCOMPARE_LT(clock.elapsed(), std::chrono::milliseconds(resolverTimeout).count());
        // The look-up thread may outlive the result by up to the resolver time-out, hence QTRY
        // against the earlier thread count.
        QTRY_COMPARE_LE_WITH_TIMEOUT(threadCount(), threadsBefore, test::kStateWaitMs);
    }
};

// Registers the test class with the suite's runner.
ONDREL_TEST(HttpTransferTest)
#include "tst_HttpTransfer.moc"
