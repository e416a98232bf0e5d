// SPDX-License-Identifier: MIT
#include <QTcpServer>
#include <QTest>

#include "agent/PublicIPClient.h"
#include "agent/PublicIPError.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/TestRegistry.h"
#include "wire/JsonDecodeError.h"

using namespace ondrel;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::HttpResponder;

namespace {

/// The endpoint with the query the client is built with.
QUrl lookupUrl(const HttpResponder &server)
{
    // The query is part of the URL given to the client, and answers() checks that the server
    // receives exactly "format=json", so the client must send it unchanged.
    return server.url(QStringLiteral("/?format=json"));
}

} // namespace

// QTest data columns and QFETCH need a declared metatype, so both optional types are registered
// here before any column uses them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<JsonDecodeError::Kind>)

class PublicIPClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs an HTTP status and body with the result fetch() must give: either the
    // optional address, or the JsonDecodeError kind it must fail with. An empty failure column
    // marks a row that should succeed.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<std::optional<JsonDecodeError::Kind>>("failure");

        using Kind = JsonDecodeError::Kind;
        // The extra key shows that keys other than "ip" are ignored.
        const QByteArray valid = R"({"ip":"203.0.113.7","country":"XX"})";
        const std::optional<Kind> fine;
        QTest::newRow("200 with ip and further keys")
            << 200 << valid << std::optional(QStringLiteral("203.0.113.7")) << fine;
        QTest::newRow("200 without ip") << 200 << QByteArray(R"({"country":"XX"})")
                                        << std::optional<QString>() << std::optional(Kind::KeyNotFound);
        QTest::newRow("200 with a number in ip")
            << 200 << QByteArray(R"({"ip":203})") << std::optional<QString>()
            << std::optional(Kind::TypeMismatch);
        QTest::newRow("200 with a body that is not JSON")
            << 200 << QByteArray("203.0.113.7") << std::optional<QString>()
            << std::optional(Kind::DataCorrupted);
        // The IPv6 text and the empty text are strings of the right JSON type, yet both count as
        // corrupted data: only a dotted quad is accepted as an address.
        QTest::newRow("200 with an IPv6 address")
            << 200 << QByteArray(R"({"ip":"2001:db8::7"})") << std::optional<QString>()
            << std::optional(Kind::DataCorrupted);
        QTest::newRow("200 with empty text") << 200 << QByteArray(R"({"ip":""})") << std::optional<QString>()
                                             << std::optional(Kind::DataCorrupted);
        // For 204, 304, 404 and 500 the same valid body must give an empty optional and no error,
        // so only a 200 answer can carry an address.
        for (const int status : { 204, 304, 404, 500 })
            QTest::addRow("%d with a valid body is no answer", status)
                << status << valid << std::optional<QString>() << fine;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, address);
        QFETCH(std::optional<JsonDecodeError::Kind>, failure);

        HttpResponder server;
        server.answerAll(HttpAnswer::json(status, body));
        const PublicIPClient client(lookupUrl(server), 5s);
        // A set failure means fetch() must throw JsonDecodeError of that kind. Otherwise it must
        // finish with the row's optional, which is empty for the non-200 rows.
        if (failure) {
            const auto error = test::awaitError<JsonDecodeError>(client.fetch());
            QVERIFY(error);
            QCOMPARE(error->kind(), *failure);
        } else {
            const auto result = test::awaitValue(client.fetch());
            QVERIFY(result);
            QCOMPARE(*result, address);
        }
        // Exactly one GET per fetch, decoding failures included, so a failed decode is never
        // retried.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().url.query(QUrl::FullyEncoded), QStringLiteral("format=json"));
    }

    // The rows fix how strict the check is: exactly four decimal parts from 0 to 255, no leading
    // zeros, no whitespace around them, and no IPv6 notation.
    void dottedQuad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QStringLiteral("203.0.113.7") << true;
        QTest::newRow("bounds") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("top") << QStringLiteral("255.255.255.255") << true;
        QTest::newRow("part above 255") << QStringLiteral("256.1.1.1") << false;
        QTest::newRow("three parts") << QStringLiteral("10.1.1") << false;
        QTest::newRow("leading zero") << QStringLiteral("010.1.1.1") << false;
        QTest::newRow("trailing newline") << QStringLiteral("10.1.1.1\n") << false;
        QTest::newRow("leading space") << QStringLiteral(" 10.1.1.1") << false;
        QTest::newRow("mapped IPv6") << QStringLiteral("::ffff:10.1.1.1") << false;
    }

    void dottedQuad()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(PublicIPClient::isDottedQuad(text), accepted);
    }

    // Every answer sets a cookie. The second request must carry no Cookie header, so a cookie from
    // one fetch is never sent on the next. value_or(empty) treats a missing header and an empty
    // header the same.
    void eachFetchStartsWithoutCookies()
    {
        HttpResponder server;
        server.answerAll(HttpAnswer::with(200, R"({"ip":"203.0.113.7"})",
            { { "Content-Type", "application/json" }, { "Set-Cookie", "session=1" } }));
        const PublicIPClient client(lookupUrl(server), 5s);
        QVERIFY(test::awaitValue(client.fetch()));
        QVERIFY(test::awaitValue(client.fetch()));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).header("Cookie").value_or(QByteArray()), QByteArray());
    }

    // hold() never answers. With a 200 ms limit, fetch() must fail with timedOut well inside the
    // 10 s await bound.
    void silentServerTimesOut()
    {
        HttpResponder server;
        server.answerAll(HttpAnswer::hold());
        const PublicIPClient client(lookupUrl(server), 200ms);
        const auto error = test::awaitError<PublicIPError>(client.fetch(), 10s);
        QVERIFY(error);
        QCOMPARE(error->errorCase(), PublicIPError::Case::timedOut);
    }

    void drippingServerIsCutOff()
    {
        HttpResponder server;
        // A single space arrives every 20 ms, which keeps the connection active but never
        // completes the body.
        server.answerAll(HttpAnswer::drip(" ", 20ms));
        // The idle time-out stays above the drip interval, so only the total bound ends it.
        const PublicIPClient client(lookupUrl(server), 300ms, 600ms);
        const auto error = test::awaitError<PublicIPError>(client.fetch(), 10s);
        QVERIFY(error);
        QCOMPARE(error->errorCase(), PublicIPError::Case::timedOut);
    }

    // The two rows sit on either side of maxBodySize. A body of exactly the cap decodes, but one
    // byte more fails as a transport error, not as a decode error.
    void bodyIsCapped_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly the cap") << PublicIPClient::maxBodySize << true;
        QTest::newRow("one byte more") << PublicIPClient::maxBodySize + 1 << false;
    }

    void bodyIsCapped()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QByteArray body = R"({"ip":"203.0.113.7"})";
        // Trailing spaces keep the body valid JSON while padding it to size bytes. The object is
        // 20 bytes, so a size of N adds N-20 spaces.
        body += QByteArray(size - body.size(), ' ');
        HttpResponder server;
        server.answerAll(HttpAnswer::json(200, body));
        const PublicIPClient client(lookupUrl(server), 5s);
        if (accepted) {
            const auto result = test::awaitValue(client.fetch());
            QVERIFY(result);
            QCOMPARE(*result, std::optional(QStringLiteral("203.0.113.7")));
        } else {
            const auto error = test::awaitError<PublicIPError>(client.fetch());
            QVERIFY(error);
            QCOMPARE(error->errorCase(), PublicIPError::Case::transport);
        }
    }

    // Listening on port 0 gets a free port from the system. Closing the server right away leaves a
    // port that refuses connections, and fetch() must report that as a transport error.
    void refusedConnectionFails()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const PublicIPClient client(QUrl(QStringLiteral("http://127.0.0.1:%1?format=json").arg(port)), 5s);
        const auto error = test::awaitError<PublicIPError>(client.fetch());
        QVERIFY(error);
        QCOMPARE(error->errorCase(), PublicIPError::Case::transport);
    }

    // The client is destroyed just after fetch() starts. The task must still finish with the
    // address, so the running fetch cannot depend on the client object staying alive.
    void clientMayGoWhileFetching()
    {
        HttpResponder server;
        server.answerAll(HttpAnswer::json(200, R"({"ip":"198.51.100.1"})"));
        auto client = std::make_unique<PublicIPClient>(lookupUrl(server), 5s);
        QCoro::Task<std::optional<QString>> fetching = client->fetch();
        client.reset();
        const auto result = test::awaitValue(std::move(fetching));
        QVERIFY(result);
        QCOMPARE(*result, std::optional(QStringLiteral("198.51.100.1")));
    }
};

ONDREL_TEST(PublicIPClientTest)
#include "tst_PublicIPClient.moc"
