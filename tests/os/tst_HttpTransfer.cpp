// SPDX-License-Identifier: MIT
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTest>

#include "os/net/HttpTransfer.h"
#include "os/net/RenewingNetworkAccess.h"
#include "support/AwaitTask.h"
#include "support/FloodServer.h"
#include "support/HttpResponder.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FloodServer;
using test::HttpAnswer;
using test::HttpResponder;

namespace {

constexpr qint64 kCap = 1024 * 1024;
// One piece of the flood server's answer, with its chunk framing.
constexpr qint64 kFloodPiece = 1024 * 1024 + 16;

QCoro::Task<HttpTransferResult> exchange(
    QNetworkAccessManager *network, QNetworkRequest request, QByteArray verb, HttpTransferLimits limits)
{
    const QByteArray body = verb == "GET" ? QByteArray() : QByteArrayLiteral("{}");
    HttpTransfer transfer(*network, request, verb, body, limits);
    co_return co_await transfer.result();
}

// A body in the zlib form of the "deflate" content coding.
QByteArray deflated(const QByteArray &plain)
{
    return qCompress(plain).mid(4); // without Qt's length prefix
}

// What the kernel may hold of a loopback stream that the client never read: the largest
// receive buffer on its end and the largest send buffer on the server's.
qint64 largestSocketBuffers()
{
    qint64 total = 0;
    for (const QString &name : { u"tcp_rmem"_s, u"tcp_wmem"_s }) {
        QFile file(u"/proc/sys/net/ipv4/"_s + name);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        total += file.readAll().simplified().split(' ').constLast().toLongLong(&ok);
        if (!ok)
            return -1;
    }
    return total;
}

} // namespace

Q_DECLARE_METATYPE(ondrel::HttpTransferLimits)
Q_DECLARE_METATYPE(ondrel::test::FloodServer::Kind)

class HttpTransferTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QNetworkAccessManager> m_network;

private Q_SLOTS:
    void init()
    {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setProxy(QNetworkProxy::NoProxy);
    }

    void cleanup() { m_network.reset(); }

    void fastEndlessAnswerEndsAtTheCap_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    // The server writes as fast as loopback takes it: the cap must hold while Qt's network
    // thread could still outrun the event loop, and the connection must end.
    void fastEndlessAnswerEndsAtTheCap()
    {
        QFETCH(QByteArray, verb);
        FloodServer server(FloodServer::Kind::chunkedBody);
        const auto result = test::awaitValue(
            exchange(m_network.get(), QNetworkRequest(server.url()), verb, { 60s, std::nullopt, kCap }));
        QVERIFY(result);
        QVERIFY(result->failure);
        QVERIFY(result->failure->tooLarge);
        const qint64 buffers = largestSocketBuffers();
        QVERIFY(buffers > 0);
        QCOMPARE_LT(server.writtenBytes(), kCap + buffers + 2 * kFloodPiece + kHttpReplyReadBufferSize);
        QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient(), 1, test::kStateWaitMs);
    }

    void contentQtCannotDecodeIsAFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("expectedSize"); // -1: a failure
        const QByteArray spaces(12 * 1024 * 1024, ' '); // a ratio far beyond Qt's bomb check
        QTest::newRow("deflate") << 200 << QByteArray("deflate") << deflated("{\"a\":1}") << kCap
                                 << qint64(7);
        QTest::newRow("corrupt deflate")
            << 200 << QByteArray("deflate") << QByteArray("not deflate") << kCap << qint64(-1);
        QTest::newRow("corrupt gzip")
            << 200 << QByteArray("gzip") << QByteArray("\x1f\x8b\x08garbage") << kCap << qint64(-1);
        QTest::newRow("highly compressed within the cap")
            << 200 << QByteArray("deflate") << deflated(spaces) << 4 * spaces.size() << spaces.size();
        QTest::newRow("highly compressed over the cap")
            << 200 << QByteArray("deflate") << deflated(spaces) << kCap << qint64(-1);
        // Qt flags these statuses with content error codes too; they are answers.
        QTest::newRow("418") << 418 << QByteArray() << QByteArray("teapot") << kCap << qint64(6);
        QTest::newRow("404") << 404 << QByteArray() << QByteArray("gone") << kCap << qint64(4);
    }

    void contentQtCannotDecodeIsAFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, cap);
        QFETCH(qint64, expectedSize);
        HttpResponder server;
        test::RawHeaders headers;
        if (!coding.isEmpty())
            headers.append({ "Content-Encoding", coding });
        server.answerAll(HttpAnswer::with(status, body, headers));
        const auto result = test::awaitValue(
            exchange(m_network.get(), QNetworkRequest(server.url()), "GET", { 60s, std::nullopt, cap }));
        QVERIFY(result);
        if (expectedSize < 0) {
            QVERIFY(result->failure);
            QVERIFY(result->body.isEmpty());
            return;
        }
        QVERIFY2(!result->failure, qPrintable(result->failure ? result->failure->description : QString()));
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
            const auto row
                = [method](const char *name) -> QTestData & { return QTest::addRow("%s %s", method, name); };
            row("clean") << verb << QByteArray("W/\"tag-1\" key=/+ !~") << true;
            row("UTF-8") << verb << QByteArray("caf\xc3\xa9") << true;
            row("CRLF and a header of its own") << verb << QByteArray("tag\r\nX-Injected: yes") << false;
            row("LF") << verb << QByteArray("tag\n") << false;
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
        QNetworkRequest request(server.url());
        request.setRawHeader("X-Clean", "yes");
        request.setRawHeader("If-None-Match", value);
        const auto result = test::awaitValue(exchange(m_network.get(), request, verb, {}));
        QVERIFY(result);
        if (sent) {
            QVERIFY(!result->failure);
            QCOMPARE(server.requests().size(), 1);
            QCOMPARE(server.requests().constFirst().header("If-None-Match"), value);
            return;
        }
        QVERIFY(result->failure);
        QCOMPARE(result->unsafeHeader, QByteArray("If-None-Match"));
        QVERIFY(!result->failure->description.contains(u"tag"_s));
        QVERIFY(server.requests().isEmpty());
    }

    void exchangeAfterAnAbortedOneIsNotHeldUp_data()
    {
        QTest::addColumn<FloodServer::Kind>("kind");
        QTest::addColumn<HttpTransferLimits>("limits");
        QTest::newRow("endless header, idle time-out")
            << FloodServer::Kind::endlessHeader << HttpTransferLimits { 300ms, std::nullopt, kCap };
        QTest::newRow("endless header, total bound")
            << FloodServer::Kind::endlessHeader << HttpTransferLimits { 60s, 300ms, kCap };
        QTest::newRow("endless body, cap")
            << FloodServer::Kind::chunkedBody << HttpTransferLimits { 60s, std::nullopt, kCap };
    }

    // A header that never ends keeps the manager's network thread busy after the abort, and
    // every later request on that thread would wait behind it.
    void exchangeAfterAnAbortedOneIsNotHeldUp()
    {
        QFETCH(FloodServer::Kind, kind);
        QFETCH(HttpTransferLimits, limits);
        RenewingNetworkAccess network;
        network.setProxy(QNetworkProxy::NoProxy);
        HttpResponder healthy;
        FloodServer flood(kind); // goes first, so that the stuck network thread gets its end
        const auto bad = test::awaitValue(exchange(&network, QNetworkRequest(flood.url()), "POST", limits));
        QVERIFY(bad);
        QVERIFY(bad->failure);
        QCOMPARE(network.retiredCount(), 1);

        const auto next = test::awaitValue(exchange(&network, QNetworkRequest(healthy.url()), "POST", {}));
        QVERIFY(next);
        QVERIFY2(!next->failure, qPrintable(next->failure ? next->failure->description : QString()));
        QCOMPARE(next->statusCode, 200);
        QCOMPARE(network.retiredCount(), 1);
    }
};

ONDREL_TEST(HttpTransferTest)
#include "tst_HttpTransfer.moc"
