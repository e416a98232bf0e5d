// SPDX-License-Identifier: MIT
// One evaluation of a real fingerprint file against real probes: local TCP and HTTP
// servers and ICMP echo, all inside a private network namespace.
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "presence/probes/LiveConditionProbes.h"
#include "presence/RulesEngine.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/NetworkNamespace.h"
#include "support/SilentNameServer.h"
#include "support/TcpTestServer.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// Builds a three-fingerprint file in the order dead, hq, lab, with the three upper-case
// placeholders standing for the local servers; "lab" only matches through the nested rule inside
// its "or" condition.
QByteArray fileJson(const QUrl &page, const QString &bannerHostPort, const QString &deadHostPort)
{
    QString json = QStringLiteral(R"({
  "fingerprintVersion": 7,
  "createdAt": "2024-05-01T12:00:00.250Z",
  "fingerprints": [
    {"fingerprintId": "dead", "name": "Nobody home", "locationPoint": {"locationId": "x"},
     "rules": [{"name": "Silent host", "conditions": [
        {"type": "tcpConnection", "arguments": [{"name": "hostport", "value": "DEAD"}], "rules": [], "inverted": false}]}]},
    {"fingerprintId": "hq", "name": "Head office", "locationPoint": {"locationId": "loc-hq", "levelId": "lvl-2"},
     "rules": [{"name": "Office network", "conditions": [
        {"type": "internalIp", "arguments": [{"name": "cidrRange", "value": "10.20.0.0/16"}], "rules": [], "inverted": false},
        {"type": "ping", "arguments": [{"name": "address", "value": "127.0.0.1"}], "rules": [], "inverted": false},
        {"type": "webContent", "arguments": [{"name": "url", "value": "PAGE"}, {"name": "match", "value": "HQ"}],
         "rules": [], "inverted": false}]}]},
    {"fingerprintId": "lab", "name": "Lab", "locationPoint": {"locationId": "loc-lab"},
     "rules": [{"name": "Lab bench", "conditions": [
        {"type": "externalIp", "arguments": [{"name": "cidrRange", "value": "203.0.113.0/24"}], "rules": [], "inverted": false},
        {"type": "or", "arguments": [], "inverted": false, "rules": [
          {"name": "Banner", "conditions": [
            {"type": "tcpConnection", "arguments": [{"name": "hostport", "value": "BANNER"}, {"name": "match", "value": "^SSH-2\\.0"}],
             "rules": [], "inverted": false}]}]}]}]}
  ]
})");
    // QString::replace is case-sensitive by default, so replacing "DEAD" leaves the lower-case
    // fingerprint id "dead" untouched.
    json.replace(QStringLiteral("PAGE"), page.toString());
    json.replace(QStringLiteral("BANNER"), bannerHostPort);
    json.replace(QStringLiteral("DEAD"), deadHostPort);
    return json.toUtf8();
}

/// One rule: none of `silentHosts` answers a ping, and `hostPort` takes a connection.
QByteArray namedProbesJson(const QStringList &silentHosts, const QString &hostPort)
{
    // Each condition fills %1 to %4 with type, argument name, value and the inverted flag;
    // multi-argument arg() fills them in number order.
    const QString condition = QStringLiteral(
        R"({"type": "%1", "arguments": [{"name": "%2", "value": "%3"}], "rules": [], "inverted": %4})");
    // With a true inverted flag, a ping condition holds when the host gives no answer. The single
    // tcpConnection is appended last, so it comes after every ping in the rule.
    QStringList conditions;
    for (const QString &host : silentHosts)
        conditions.append(condition.arg(u"ping", u"address", host, u"true"));
    conditions.append(condition.arg(u"tcpConnection", u"hostport", hostPort, u"false"));
    const QString json = QStringLiteral(R"({"fingerprintVersion": 1, "createdAt": "2024-05-01T12:00:00.250Z",
  "fingerprints": [{"fingerprintId": "named", "name": "Named hosts", "locationPoint": {"locationId": "x"},
    "rules": [{"name": "By name", "conditions": [%1]}]}]})");
    // The joined conditions fill the only %1 in the outer text; host names such as
    // "silent-3.test." carry no percent sign that a later arg() could take as a placeholder.
    return json.arg(conditions.join(u',')).toUtf8();
}

NetworkContext officeContext()
{
    NetworkContext context;
    context.externalIPv4 = QStringLiteral("203.0.113.9");
    context.internalAddresses
        = { { AddressType::IPv6, QStringLiteral("eth0"), QStringLiteral("2001:db8::5") },
              { AddressType::IPv4, QStringLiteral("eth0"), QStringLiteral("10.20.3.4") } };
    return context;
}

} // namespace

class RulesEngineLiveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void evaluatesARealFile()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns);
        QVERIFY(ns.allowIcmpDatagramSockets());
        const test::TempEnvironment env;

        test::HttpResponder web;
        web.answerAll(test::HttpAnswer::with(200, "<h1>Welcome to HQ</h1>"));
        test::TcpTestServer banner(test::TcpTestServer::sendAndHold("SSH-2.0-OpenSSH_9.2\r\n"));
        // Nothing answers on this port, so the "dead" fingerprint's connection can only fail. The
        // 300 ms connectionBound below caps how long that wait lasts.
        test::UnansweredPort dead;
        QVERIFY(dead.isReady());

        HttpSession session(
            test::loopbackSessionOptions()); // made inside the namespace, so its worker thread is too
        LiveProbeOptions options;
        options.connectionBound = 300ms;
        options.pingTimeout = 1s;
        RulesEngine engine(
            std::make_unique<LiveConditionProbes>(session, options),
            [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; }, Settings());

        // WithFraction is the date rule used for a createdAt that has fractional seconds, ".250Z"
        // here.
        const FingerprintFile file = FingerprintFile::fromJsonBytes(
            fileJson(web.url(QStringLiteral("/office")), banner.hostPort(), dead.hostPort()),
            FingerprintDateRule::WithFraction);

        // The office's probes answer within milliseconds; the lab waits for its banner probe.
        auto first = test::awaitValue(engine.findMatchingFingerprint(file, officeContext()));
        // Both layers of the result must be present, a completed evaluation and a found
        // fingerprint, before the id is read.
        QVERIFY(first && *first);
        QCOMPARE((*first)->fingerprintId, QStringLiteral("hq"));

        // A page without the pattern leaves the lab, matched through its nested banner rule.
        web.answerAll(test::HttpAnswer::with(200, "<h1>welcome to hq</h1>"));
        auto second = test::awaitValue(engine.findMatchingFingerprint(file, officeContext()));
        QVERIFY(second && *second);
        QCOMPARE((*second)->fingerprintId, QStringLiteral("lab"));
        // One accepted connection per evaluation: the banner server was reached in the first run
        // too, although "hq" was the match then.
        QCOMPARE(banner.acceptedCount(), 2);
    }

    void probesOnHostNamesRunTogether()
    {
        // Private mounts keep the name server's setup inside this namespace; the hosts text it is
        // given resolves only "localhost".
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        constexpr std::chrono::seconds serverTimeout { 1 };
        const test::SilentNameServer names(ns, serverTimeout, "127.0.0.1 localhost\n");
        QVERIFY(names.isReady());
        const test::TempEnvironment env;
        test::TcpTestServer server;

        // Several times as many names as a pool sized by the processors would resolve at once,
        // all asked before the connection's own name.
        QStringList silentHosts;
        // For example, 8 ideal threads give max(24, 24) = 24 names, and 16 give 48. The trailing
        // dot makes each name fully qualified.
        for (int i = 0; i < std::max(24, 3 * QThread::idealThreadCount()); ++i)
            silentHosts.append(QStringLiteral("silent-%1.test.").arg(i));
        const FingerprintFile file = FingerprintFile::fromJsonBytes(
            namedProbesJson(silentHosts, QStringLiteral("localhost:%1").arg(server.port())),
            FingerprintDateRule::WithFraction);

        HttpSession session(test::loopbackSessionOptions());
        LiveProbeOptions options; // its resolver's threads start inside the namespace
        options.connectionBound = 1500ms;
        RulesEngine engine(
            std::make_unique<LiveConditionProbes>(session, options),
            [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; }, Settings());

        QElapsedTimer clock;
        clock.start();
        // An empty context is enough, because this file has no IP conditions.
        const auto match = test::awaitValue(engine.findMatchingFingerprint(file, NetworkContext()));
        const qint64 elapsed = clock.elapsed();

        // The connection got its name in time, and the pings all waited for the server at once.
        QVERIFY(match && *match);
        QCOMPARE(server.acceptedCount(), 1);
        // The bound is 1500 + 1000 = 2500 ms. If 24 names were resolved eight at a time, and each
        // group waited up to the server's 1 s, three groups alone would pass it.
        QVERIFY2(elapsed < options.connectionBound.count() + 1000,
            qPrintable(QStringLiteral("the evaluation took %1 ms").arg(elapsed)));
    }
};

ONDREL_TEST(RulesEngineLiveTest)
#include "tst_RulesEngineLive.moc"
