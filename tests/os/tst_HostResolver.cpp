// SPDX-License-Identifier: MIT
// The system resolver inside a private namespace whose name server never answers.
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <netdb.h>

#include "os/net/HostResolver.h"
#include "support/AwaitTask.h"
#include "support/NetworkNamespace.h"
#include "support/SilentNameServer.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// Runs SystemHostResolver inside a private network namespace whose name server, a SilentNameServer
// built with kServerTimeout and kHosts, never answers. Numeric addresses and names in kHosts
// resolve without the server, while other names fail with a HostResolutionError carrying
// EAI_AGAIN. resolveInto runs one look-up as a coroutine and stores either its addresses or its
// error code, plus the elapsed time, in a shared Finished. atMs stays -1 until the look-up ends,
// and the concurrency test polls that field.
constexpr std::chrono::seconds kServerTimeout { 1 };

// The third entry is named in the ASCII form of the international data row, so that row passes
// only if the resolver converts the name before looking it up.
const QByteArray kHosts = "127.0.0.1 localhost\n10.1.2.3 office.test\n10.1.2.4 xn--bro-hoa.test\n";

// Shared between the coroutine and the test through a shared_ptr, so results can be read while the
// look-up is still under way.
struct Finished
{
    std::optional<QList<QHostAddress>> addresses;
    int error = 0;
    qint64 atMs = -1;
};

// Arguments are taken by value, so the suspended coroutine keeps its own resolver, host and clock
// alive until it resumes.
QCoro::Task<> resolveInto(std::shared_ptr<HostResolver> resolver, QString host, QElapsedTimer clock,
    std::shared_ptr<Finished> finished)
{
    try {
        // Only HostResolutionError is caught; on that path addresses stays empty and error holds
        // the code.
        finished->addresses = co_await resolver->resolve(host);
    } catch (const HostResolutionError &error) {
        finished->error = error.code();
    }
    finished->atMs = clock.elapsed();
}

} // namespace

class HostResolverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAsTheSystemDoes_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QList<QHostAddress>>("expected");
        QTest::newRow("numeric address")
            << QStringLiteral("192.0.2.7") << QList { QHostAddress(QStringLiteral("192.0.2.7")) };
        QTest::newRow("name in the hosts file")
            << QStringLiteral("office.test") << QList { QHostAddress(QStringLiteral("10.1.2.3")) };
        QTest::newRow("international name, in its ASCII form")
            << QStringLiteral("büro.test") << QList { QHostAddress(QStringLiteral("10.1.2.4")) };
    }

    void answersAsTheSystemDoes()
    {
        QFETCH(QString, host);
        QFETCH(QList<QHostAddress>, expected);
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const test::SilentNameServer server(ns, kServerTimeout, kHosts);
        QVERIFY(server.isReady());

        SystemHostResolver resolver;
        QCOMPARE(test::awaitValue(resolver.resolve(host)), expected);
    }

    void silentNameServerFailsTheLookUp()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const test::SilentNameServer server(ns, kServerTimeout, kHosts);
        QVERIFY(server.isReady());

        SystemHostResolver resolver;
        const auto error
            = test::awaitError<HostResolutionError>(resolver.resolve(QStringLiteral("nowhere.test.")));
        QVERIFY(error);
        // EAI_AGAIN is getaddrinfo's temporary-failure code, not a not-found code, since the
        // server never replies at all.
        QCOMPARE(error->code(), EAI_AGAIN);
    }

    void concurrentLookUpsDoNotQueue()
    {
        ONDREL_ENTER_NETWORK_NAMESPACE(ns, test::NetworkNamespace::Mounts::Private);
        const test::SilentNameServer server(ns, kServerTimeout, kHosts);
        QVERIFY(server.isReady());

        // Several times as many look-ups as a pool sized by the processors would run at once.
        const int count = std::max(24, 3 * QThread::idealThreadCount());
        const auto resolver = std::make_shared<SystemHostResolver>();
        QElapsedTimer clock;
        clock.start();
        QList<std::shared_ptr<Finished>> silent;
        for (int i = 0; i < count; ++i) {
            silent.append(std::make_shared<Finished>());
            // The Task is not awaited. The look-up runs on and writes its result into its Finished
            // while the test polls.
            [[maybe_unused]] const QCoro::Task<> task
                = resolveInto(resolver, QStringLiteral("silent-%1.test.").arg(i), clock, silent.last());
        }
        const auto local = std::make_shared<Finished>();
        [[maybe_unused]] const QCoro::Task<> task
            = resolveInto(resolver, QStringLiteral("localhost"), clock, local);

        // The hosts file answers at once, not after the look-ups asked before it.
        QTRY_VERIFY_WITH_TIMEOUT(local->atMs >= 0, test::kStateWaitMs);
        QCOMPARE(local->addresses, QList { QHostAddress(QHostAddress::LocalHost) });
        // No silent look-up may have ended before localhost, so a silent name ahead of it did not
        // hold it back.
        for (const auto &finished : std::as_const(silent))
            QCOMPARE(finished->atMs, -1);

        // All of them wait for the server at the same time: one wave, not several.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(silent.cbegin(), silent.cend(), [](const auto &f) { return f->atMs >= 0; }),
            test::kStateWaitMs);
        for (const auto &finished : std::as_const(silent)) {
            QCOMPARE(finished->error, EAI_AGAIN);
            // Each look-up must end before twice the server time-out, under 2000 ms, which a
            // second wave after the first time-out would exceed.
            QVERIFY2(finished->atMs < 2 * std::chrono::milliseconds(kServerTimeout).count(),
                qPrintable(QStringLiteral("ended after %1 ms").arg(finished->atMs)));
        }
    }
};

ONDREL_TEST(HostResolverTest)
#include "tst_HostResolver.moc"
