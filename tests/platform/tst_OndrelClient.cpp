// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTest>
#include <QUrlQuery>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "platform/OndrelClient.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/SelfSignedCertificate.h"
#include "support/StateWait.h"
#include "support/TcpTestServer.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"
#include "wire/StrictJson.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::HttpAnswer;
using test::HttpResponder;

namespace {

/// A reply type with one required field.
struct Echo
{
    // Decoded with StrictJson: a non-object body, or one without a string "value", throws, which
    // the "200 not JSON" and "200 lacks a field" rows expect as "decodeError".
    QString value;
    static Echo fromJsonBytes(const QByteArray &body)
    {
        return { StrictJson(StrictJson::parseObject(body)).requireString(QStringLiteral("value")) };
    }
};

// Empty request type: the tests hand post the raw body bytes themselves.
struct NoRequest
{
};

using Client = OndrelClient<NoRequest, Echo>;

/// A responder over http or https, and a session that trusts it.
struct Site
{
    // With tls, a self-signed loopback certificate configures the server and yields session
    // options that trust it; without tls, a plain server and the loopback session. The certificate
    // is declared first, so it is built before server and session use it.
    explicit Site(bool tls)
        : certificate(tls ? test::SelfSignedCertificate::forLoopback() : test::SelfSignedCertificate())
        , server(tls ? std::optional(certificate.serverConfiguration()) : std::nullopt)
        , session(tls ? certificate.sessionOptions() : test::loopbackSessionOptions())
    { }

    test::SelfSignedCertificate certificate;
    HttpResponder server;
    HttpSession session;
};

// The answer an outcome row expects, as one comparable text.
QString outcomeOf(const test::TaskOutcome<std::optional<Echo>> &outcome)
{
    // Turns an outcome into one comparable text, for example the 403 row's body yields
    // "serverError 3 m +default", and a 2xx with an empty body yields "none".
    if (!outcome.finished)
        return QStringLiteral("unfinished");
    if (!outcome.error) {
        const std::optional<Echo> &echo = *outcome.value;
        return echo ? QStringLiteral("value ") + echo->value : QStringLiteral("none");
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const OndrelClientError &error) {
        switch (error.errorCase()) {
        case OndrelClientError::Case::serverError:
            // The code shown is the body's statusCode, not the HTTP status: the "500 carries the
            // body's own code" row expects "serverError 412 Precondition".
            return QStringLiteral("serverError %1 %2%3")
                .arg(error.serverErrorBody()->statusCode)
                .arg(error.serverErrorBody()->message)
                .arg(error.serverErrorBody()->defaultMessage ? u" +default" : u"");
        case OndrelClientError::Case::httpError:
            // An HTTP error keeps the response, so its status code is read from there.
            return QStringLiteral("httpError %1").arg(error.response()->statusCode);
        case OndrelClientError::Case::urlError:
            return QStringLiteral("urlError");
        case OndrelClientError::Case::headerError:
            return QStringLiteral("headerError ") + error.headerName();
        }
    } catch (const JsonDecodeError &) {
        return QStringLiteral("decodeError");
    } catch (const TransportError &error) {
        // Separates time-outs from other transport failures such as refused or cut connections.
        return QStringLiteral("transport %1").arg(error.timedOut() ? u"timedOut" : u"failed");
    } catch (...) { }
    // Any exception type not matched above ends here, so an unexpected type shows up as a mismatch
    // in the row's comparison.
    return QStringLiteral("other exception");
}

// One piece of the responder's stream: what it may have handed the system at once.
constexpr qint64 kStreamPiece = 64 * 1024;

// What the kernel may hold of a loopback stream that the client never read: the largest
// receive buffer on its end and the largest send buffer on the server's.
std::optional<qint64> largestSocketBuffers()
{
    // Each file holds three numbers, min, default and max; the max of each is added. With "4096
    // 131072 6291456" and "4096 16384 4194304" the total is 10485760. A missing or unreadable file
    // yields nullopt.
    qint64 total = 0;
    for (const QString &name : { u"tcp_rmem"_s, u"tcp_wmem"_s }) {
        QFile file(u"/proc/sys/net/ipv4/"_s + name);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool ok = false;
        // simplified collapses the whitespace and drops the trailing newline, so the last piece
        // after splitting on spaces is the max value.
        total += file.readAll().simplified().split(' ').constLast().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return total;
}

} // namespace

class OndrelClientTest : public QObject
{
    Q_OBJECT

private:
    // Builds a new Client over the shared session for each call and posts the fixed body {"a":1};
    // the outcome records whether the task finished, with its value or its exception.
    std::shared_ptr<test::TaskOutcome<std::optional<Echo>>> post(const QUrl &base, const QString &path,
        HeaderFields headers = {}, QueryItems query = {}, std::chrono::milliseconds timeout = 5s)
    {
        const Client client(*m_session, base, timeout);
        return test::awaitTask(client.post(path, QByteArrayLiteral("{\"a\":1}"), headers, query));
    }

    std::unique_ptr<HttpSession> m_session;

private Q_SLOTS:
    // One loopback session serves every test that does not need TLS.
    void initTestCase() { m_session = std::make_unique<HttpSession>(test::loopbackSessionOptions()); }

    void cleanupTestCase() { m_session.reset(); }

    void statusAndBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // A platform error body needs a numeric statusCode and a message; the 404 and 400 rows
        // show that without these the answer is a plain httpError.
        const QByteArray platformError(R"({"statusCode": 401, "message": "Unauthorized"})");
        QTest::newRow("200 with a reply")
            << 200 << QByteArray(R"({"value": "ok"})") << QStringLiteral("value ok");
        QTest::newRow("200 empty") << 200 << QByteArray() << QStringLiteral("none");
        // Any 2xx with an empty body, 299 included, decodes to no value rather than an error.
        QTest::newRow("299 empty") << 299 << QByteArray() << QStringLiteral("none");
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << QStringLiteral("decodeError");
        QTest::newRow("200 lacks a field") << 200 << QByteArray("{}") << QStringLiteral("decodeError");
        // 3xx answers that are not followed redirects are HTTP errors.
        QTest::newRow("300 empty") << 300 << QByteArray() << QStringLiteral("httpError 300");
        QTest::newRow("304 empty") << 304 << QByteArray() << QStringLiteral("httpError 304");
        QTest::newRow("401 platform error")
            << 401 << platformError << QStringLiteral("serverError 401 Unauthorized");
        QTest::newRow("403 platform error with default message")
            << 403 << QByteArray(R"({"statusCode": 3, "message": "m", "defaultMessage": "d", "x": 1})")
            << QStringLiteral("serverError 3 m +default");
        QTest::newRow("500 carries the body's own code")
            << 500 << QByteArray(R"({"statusCode": 412, "message": "Precondition"})")
            << QStringLiteral("serverError 412 Precondition");
        QTest::newRow("404 HTML") << 404 << QByteArray("<html><body>Not Found</body></html>")
                                  << QStringLiteral("httpError 404");
        QTest::newRow("404 JSON without statusCode")
            << 404 << QByteArray(R"({"message": "gone"})") << QStringLiteral("httpError 404");
        QTest::newRow("400 statusCode as text")
            << 400 << QByteArray(R"({"statusCode": "400", "message": "bad"})")
            << QStringLiteral("httpError 400");
        QTest::newRow("500 empty") << 500 << QByteArray() << QStringLiteral("httpError 500");
    }

    void statusAndBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        HttpResponder server;
        server.answerAll(HttpAnswer::json(status, body));
        const auto outcome = post(server.url(), QStringLiteral("/call"));
        QCOMPARE(outcomeOf(*outcome), expected);
        // Exactly one request reaches the server, whatever the outcome: no status leads to a
        // retry.
        QCOMPARE(server.requests().size(), 1);
    }

    // A 200 whose body Qt could not decode is no answer: never "succeeded with nothing".
    void answerThatCannotBeDecodedIsATransportFailure()
    {
        HttpResponder server;
        // The gzip magic bytes followed by garbage make the body undecodable, which must fail the
        // call instead of reading as an empty success.
        server.answerAll(HttpAnswer::with(200, "\x1f\x8b\x08garbage", { { "Content-Encoding", "gzip" } }));
        const auto outcome = post(server.url(), QStringLiteral("/call"));
        QCOMPARE(outcomeOf(*outcome), QStringLiteral("transport failed"));
    }

    void httpErrorCarriesTheResponse()
    {
        HttpResponder server;
        server.answerAll(HttpAnswer::with(404, "<html>", { { "X-Trace", "abc" } }));
        // awaitError yields the thrown error of the named type, or nothing if the task ended
        // otherwise.
        const auto error = test::awaitError<OndrelClientError>(
            Client(*m_session, server.url(QStringLiteral("/api"))).post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(error);
        QCOMPARE(error->response()->statusCode, 404);
        QCOMPARE(error->response()->header("x-trace"), QByteArray("abc"));
        // The response's URL is the base path joined with the call's path.
        QCOMPARE(error->response()->url.path(), QStringLiteral("/api/x"));
    }

    void requestShape()
    {
        HttpResponder server;
        const HeaderFields headers { { QStringLiteral("x-ondrel-agent-timestamp"),
                                         QStringLiteral("2024-05-01T12:00:00Z") },
            { QStringLiteral("content-type"), QStringLiteral("text/plain") } };
        // The base carries its own query "old=1"; the received query shows only the given items,
        // in their given order.
        const auto outcome
            = post(server.url(QStringLiteral("/base?old=1")), QStringLiteral("/a/check-in"), headers,
                { { QStringLiteral("projectId"), QStringLiteral("p") },
                    { QStringLiteral("instanceId"), QStringLiteral("i") } });
        QCOMPARE(outcomeOf(*outcome), QStringLiteral("none"));
        QCOMPARE(server.requests().size(), 1);
        const test::RecordedRequest request = server.requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.url.path(QUrl::FullyEncoded), QStringLiteral("/base/a/check-in"));
        QCOMPARE(request.url.query(QUrl::FullyEncoded), QStringLiteral("projectId=p&instanceId=i"));
        QCOMPARE(request.body, QByteArray("{\"a\":1}"));
        QCOMPARE(request.header("x-ondrel-agent-timestamp"), QByteArray("2024-05-01T12:00:00Z"));
        // The caller's content-type is replaced, not added: one header, and it is always JSON.
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    void urlComposition_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QueryItems>("query");
        QTest::addColumn<QString>("expectedPath");
        // Tells a URL with no query apart from one whose query is empty.
        QTest::addColumn<QString>("expectedQuery"); // "<none>": no query at all
        QTest::newRow("no base path") << QString() << QStringLiteral("/registration") << QueryItems {}
                                      << QStringLiteral("/registration") << QStringLiteral("<none>");
        // The base's query is dropped even when no items replace it.
        QTest::newRow("base query dropped without items")
            << QStringLiteral("/api?x=1") << QStringLiteral("/registration") << QueryItems {}
            << QStringLiteral("/api/registration") << QStringLiteral("<none>");
        // Paths are joined as given, without collapsing the double slash.
        QTest::newRow("base path ending in a slash")
            << QStringLiteral("/api/") << QStringLiteral("/x") << QueryItems {} << QStringLiteral("/api//x")
            << QStringLiteral("<none>");
        // An encoded slash in the base is kept encoded, so it stays part of one segment.
        QTest::newRow("escaped slash in the base survives")
            << QStringLiteral("/a%2Fb") << QStringLiteral("/c") << QueryItems {} << QStringLiteral("/a%2Fb/c")
            << QStringLiteral("<none>");
        // Space and percent in the call path are percent-encoded, not read as escapes.
        QTest::newRow("characters a path cannot hold")
            << QString() << QStringLiteral("/a b/100%") << QueryItems {} << QStringLiteral("/a%20b/100%25")
            << QStringLiteral("<none>");
        // Delimiters in values are all encoded: & becomes %26, = %3D, + %2B, space %20 and % %25.
        QTest::newRow("query delimiters in values")
            << QString() << QStringLiteral("/q")
            << QueryItems { { QStringLiteral("k"), QStringLiteral("a&b=c+d %") } } << QStringLiteral("/q")
            << QStringLiteral("k=a%26b%3Dc%2Bd%20%25");
    }

    void urlComposition()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QueryItems, query);
        QFETCH(QString, expectedPath);
        QFETCH(QString, expectedQuery);
        HttpResponder server;
        // StrictMode keeps the base text as written, so the escaped slash row reaches the client
        // unchanged.
        const QUrl baseUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(base), QUrl::StrictMode);
        QCOMPARE(outcomeOf(*post(baseUrl, path, {}, query)), QStringLiteral("none"));
        QCOMPARE(server.requests().size(), 1);
        const QUrl received = server.requests().constFirst().url;
        QCOMPARE(received.path(QUrl::FullyEncoded), expectedPath);
        QCOMPARE(received.hasQuery() ? received.query(QUrl::FullyEncoded) : QStringLiteral("<none>"),
            expectedQuery);
        // Decoding the received query gives back the original items, so the encoding round-trips.
        if (!query.isEmpty())
            QCOMPARE(QUrlQuery(received).queryItems(QUrl::FullyDecoded), query);
    }

    void unusableBaseUrlSendsNothing_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::newRow("empty") << QUrl();
        QTest::newRow("relative text") << QUrl(QStringLiteral("not a url"));
        // "http:/path" has a scheme but no host; like the other rows it fails before anything is
        // sent.
        QTest::newRow("no host") << QUrl(QStringLiteral("http:/path"));
    }

    void unusableBaseUrlSendsNothing()
    {
        QFETCH(QUrl, base);
        QCOMPARE(outcomeOf(*post(base, QStringLiteral("/registration"))), QStringLiteral("urlError"));
    }

    void transportFailures()
    {
        HttpResponder server;
        // The held answer never comes, so the 200 ms time-out ends the call.
        server.answerAll(HttpAnswer::hold());
        const auto timedOut = test::awaitError<TransportError>(
            Client(*m_session, server.url(), 200ms).post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(timedOut);
        QVERIFY(timedOut->timedOut());
        QVERIFY(!timedOut->cancelled());

        // A port that takes no answer also ends in a time-out, not a refusal.
        const test::UnansweredPort unanswered;
        QVERIFY(unanswered.isReady());
        const auto pending = test::awaitError<TransportError>(
            Client(*m_session, unanswered.url(), 200ms).post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(pending);
        QVERIFY(pending->timedOut());

        // The server closes at the end of this block, so its port refuses connections afterwards.
        quint16 refusedPort = 0;
        {
            const test::TcpTestServer closed;
            refusedPort = closed.port();
        }
        const auto refused = test::awaitError<TransportError>(
            Client(*m_session, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusedPort)))
                .post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(refused);
        QCOMPARE(refused->code(), HttpError::connectionRefused);
        QVERIFY(!refused->timedOut());

        // An answer cut off partway through its body fails the call, and not as a time-out.
        server.answerAll(HttpAnswer::closeEarly(200, R"({"value")", 100));
        const auto cut = test::awaitError<TransportError>(
            Client(*m_session, server.url()).post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(cut);
        QVERIFY(!cut->timedOut());
    }

    void answerSizeIsCapped_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qint64>("length"); // -1: endless
        QTest::addColumn<QString>("expected"); // empty: over the cap
        const QByteArray reply(R"({"value": "big"})");
        const QByteArray platformError(R"({"statusCode": 500, "message": "big"})");
        // A body of exactly the cap is accepted, both as a reply and as a platform error; one byte
        // more is refused.
        QTest::newRow("exactly the cap") << 200 << reply << kPlatformMaxAnswerSize << u"value big"_s;
        QTest::newRow("error body of exactly the cap")
            << 500 << platformError << kPlatformMaxAnswerSize << u"serverError 500 big"_s;
        QTest::newRow("one byte over") << 200 << reply << kPlatformMaxAnswerSize + 1 << QString();
        // Large and endless streams must be refused early, not read to their end.
        QTest::newRow("256 MiB") << 200 << reply << qint64(256) * 1024 * 1024 << QString();
        QTest::newRow("endless") << 200 << reply << qint64(-1) << QString();
        QTest::newRow("endless error body") << 500 << platformError << qint64(-1) << QString();
    }

    // Valid JSON padded with spaces: only the cap can refuse it. When the call fails, the server
    // has got rid of little more than the cap: the client kept no more than that.
    void answerSizeIsCapped()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, start);
        QFETCH(qint64, length);
        QFETCH(QString, expected);
        HttpResponder server;
        server.answerAll(HttpAnswer::stream(status, start, length));
        const auto outcome = post(server.url(), QStringLiteral("/call"));
        QVERIFY(outcome->finished);
        if (!expected.isEmpty()) {
            QCOMPARE(outcomeOf(*outcome), expected);
            return;
        }
        // Read right after the refusal, before the responder can push any further.
        const qint64 sentWhenRefused = server.streamedBytes();
        QCOMPARE(outcomeOf(*outcome), QStringLiteral("transport failed"));
        try {
            std::rethrow_exception(outcome->error);
        } catch (const TransportError &error) {
            QCOMPARE(error.description(),
                QStringLiteral("The response body is larger than %1 bytes").arg(kPlatformMaxAnswerSize));
        }
        const std::optional<qint64> buffers = largestSocketBuffers();
        QVERIFY(buffers);
        // The server can have sent at most the cap, what the kernel buffers hold, and one more
        // piece; with 10485760 bytes of buffers, anything beyond cap + 10485760 + 65536 would mean
        // the client read past the cap.
        QCOMPARE_LT(sentWhenRefused, kPlatformMaxAnswerSize + *buffers + kStreamPiece);
        // The connection ends: the rest of the answer is never read.
        QTRY_COMPARE_WITH_TIMEOUT(server.closedStreams(), 1, test::kStateWaitMs);
    }

    // Every byte restarts the idle time-out; the total bound still ends the call, and the next
    // call reaches the platform once it answers again.
    void tricklingAnswerEndsAtTheTotalBound()
    {
        HttpResponder server;
        // A space every 20 ms keeps the 300 ms idle time-out from firing, so only the 600 ms total
        // bound ends the call.
        server.answerAll(HttpAnswer::drip(" ", 20ms));
        const Client client(*m_session, server.url(), 300ms, 600ms);
        const auto error = test::awaitError<TransportError>(client.post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(error);
        QVERIFY(error->timedOut());
        QCOMPARE(error->description(), QStringLiteral("The request timed out."));

        // The same client is reused; a failed call leaves it able to reach the server on the next
        // one.
        server.answerAll(HttpAnswer::json(200, R"({"value": "healthy"})"));
        const auto next = test::awaitTask(client.post(QStringLiteral("/x"), {}, {}, {}));
        QCOMPARE(outcomeOf(*next), QStringLiteral("value healthy"));
        QCOMPARE(server.requests().size(), 2);
    }

    void controlCharacterInHeaderValueIsNeverSent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("sent");
        // Printable ASCII, space included, is allowed through unchanged.
        QTest::newRow("clean key") << u"key-1_AZaz09.~+/= !"_s << true;
        QTest::newRow("CR") << u"key-1\rtail"_s << false;
        QTest::newRow("trailing LF") << u"key-1\n"_s << false;
        // A CRLF followed by text could otherwise add a header line of its own.
        QTest::newRow("CRLF and a header of its own") << u"key-1\r\nx-injected: yes"_s << false;
        QTest::newRow("NUL") << u"key-1\0tail"_s << false;
        QTest::newRow("tab") << u"key-1\ttail"_s << false;
        QTest::newRow("escape") << u"key-1\x1b[0m"_s << false;
        QTest::newRow("DEL") << u"key-1\x7f"_s << false;
        // U+0085 is a C1 control character, refused like the ASCII control characters.
        QTest::newRow("C1 next line") << u"key-1\u0085tail"_s << false;
    }

    void controlCharacterInHeaderValueIsNeverSent()
    {
        QFETCH(QString, value);
        QFETCH(bool, sent);
        const QString name = u"x-ondrel-agent-registrationkey"_s;
        HttpResponder server;
        const auto outcome = post(server.url(), QStringLiteral("/registration"), { { name, value } });
        if (sent) {
            QCOMPARE(outcomeOf(*outcome), QStringLiteral("none"));
            QCOMPARE(server.requests().size(), 1);
            // An accepted value arrives byte for byte as its UTF-8 form.
            QCOMPARE(server.requests().constFirst().header(name.toLatin1()), value.toUtf8());
            return;
        }
        QCOMPARE(outcomeOf(*outcome), u"headerError "_s + name);
        // A refused value stops the call before any request is sent.
        QVERIFY(server.requests().isEmpty());
        try {
            std::rethrow_exception(outcome->error);
        } catch (const OndrelClientError &error) {
            // Neither the description nor what() may echo the header's value.
            QVERIFY(!error.description().contains(u"key-1"_s));
            QVERIFY(!QString::fromUtf8(error.what()).contains(u"key-1"_s));
        }
    }

    void postIsSentAtMostOnce_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void postIsSentAtMostOnce()
    {
        // The server may have acted on a request whose connection closed before the answer.
        QFETCH(bool, tls);
        Site site(tls);
        // The server reads the request and closes without answering.
        site.server.answerAll(HttpAnswer::drop());
        const auto error = test::awaitError<TransportError>(
            Client(site.session, site.server.url()).post(QStringLiteral("/x"), "{\"a\":1}", {}, {}));
        QVERIFY(error);
        // One request only: a POST whose connection was lost after sending is not repeated.
        QCOMPARE(site.server.requests().size(), 1);
        QCOMPARE(error->description(), QStringLiteral("connection lost after sending; not sent again"));
        QVERIFY(!error->timedOut());
    }

    void sameOriginRedirectIsPostedAnew_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("relative");
        QTest::newRow("http 307") << false << 307 << false;
        QTest::newRow("http 308, relative location") << false << 308 << true;
        QTest::newRow("https 307") << true << 307 << false;
    }

    void sameOriginRedirectIsPostedAnew()
    {
        QFETCH(bool, tls);
        QFETCH(int, status);
        QFETCH(bool, relative);
        Site site(tls);
        // Row 308 sends a relative Location; the others send an absolute URL on the same origin.
        const QUrl target
            = relative ? QUrl(QStringLiteral("/new/x")) : site.server.url(QStringLiteral("/new/x"));
        // Only the old path redirects; the new path answers with a reply.
        site.server.setHandler([status, target](const test::RecordedRequest &request) {
            if (request.url.path() == u"/old/x")
                return HttpAnswer::redirect(status, target);
            return HttpAnswer::json(200, R"({"value": "moved"})");
        });
        const auto outcome = test::awaitTask(
            Client(site.session, site.server.url(QStringLiteral("/old")))
                .post(QStringLiteral("/x"), "{\"a\":1}",
                    { { QStringLiteral("x-ondrel-agent-hash"), QStringLiteral("sig") } }, {}));
        QCOMPARE(outcomeOf(*outcome), QStringLiteral("value moved"));
        const QList<test::RecordedRequest> requests = site.server.requests();
        // Two requests: the original and the redirected one.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].url.path(), QStringLiteral("/new/x"));
        QCOMPARE(requests[1].method, QByteArray("POST"));
        QCOMPARE(requests[1].body, QByteArray("{\"a\":1}"));
        // Method, body and custom header are all carried to the new location.
        QCOMPARE(requests[1].header("x-ondrel-agent-hash"), QByteArray("sig"));
    }

    void redirectLoopEnds()
    {
        HttpResponder server;
        // The server redirects every request to the same path, so following never ends.
        server.answerAll(HttpAnswer::redirect(307, server.url(QStringLiteral("/x"))));
        const auto error = test::awaitError<TransportError>(
            Client(*m_session, server.url()).post(QStringLiteral("/x"), {}, {}, {}));
        QVERIFY(error);
        QCOMPARE(error->code(), HttpError::tooManyRedirects);
        // The first request plus one for each redirect followed before giving up.
        QCOMPARE(server.requests().size(), kPlatformMaxRedirects + 1);
    }

    void noConnectionIsKeptBetweenCalls()
    {
        // A kept connection that the server drops while idle would fail the next call, which
        // is never sent again.
        auto closed = std::make_shared<int>(0);
        // A raw TCP server that answers each request with an empty 200 and counts closed
        // connections.
        test::TcpTestServer server([closed](QTcpSocket *socket) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
                *received += socket->readAll();
                // The request body "{}" is last, so its arrival means the request is complete.
                if (received->endsWith("{}")) { // the whole request is in
                    received->clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [closed] { ++*closed; });
        });
        const Client client(*m_session, QUrl(QStringLiteral("http://%1").arg(server.hostPort())));
        for (int call = 1; call <= 2; ++call) {
            QCOMPARE(outcomeOf(*test::awaitTask(client.post(QStringLiteral("/x"), "{}", {}, {}))),
                QStringLiteral("none"));
            // Each call's connection is closed after its answer, before the next call starts.
            QTRY_COMPARE_WITH_TIMEOUT(*closed, call, test::kStateWaitMs);
        }
        // Two accepted connections for two calls: none was reused.
        QCOMPARE(server.acceptedCount(), 2);
    }

    void redirectToAnotherOriginIsNotFollowed()
    {
        HttpResponder elsewhere;
        HttpResponder server;
        // Redirects to another server; following it would carry the registration key there.
        server.answerAll(HttpAnswer::redirect(307, elsewhere.url(QStringLiteral("/steal"))));
        const auto outcome = post(server.url(), QStringLiteral("/registration"),
            { { QStringLiteral("x-ondrel-agent-registrationkey"), QStringLiteral("secret") } });
        // A cross-origin redirect is not followed and surfaces as the 307 itself, so the other
        // server gets nothing.
        QCOMPARE(outcomeOf(*outcome), QStringLiteral("httpError 307"));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void clientMayGoAwayDuringACall()
    {
        HttpResponder server;
        server.answerAll(HttpAnswer::json(200, R"({"value": "late"})"));
        auto client = std::make_unique<Client>(*m_session, server.url());
        QCoro::Task<std::optional<Echo>> call = client->post(QStringLiteral("/x"), {}, {}, {});
        // The client is destroyed after the call begins; the task must still finish with the
        // reply.
        client.reset();
        const auto outcome = test::awaitTask(std::move(call));
        QCOMPARE(outcomeOf(*outcome), QStringLiteral("value late"));
    }
};

ONDREL_TEST(OndrelClientTest)
#include "tst_OndrelClient.moc"
