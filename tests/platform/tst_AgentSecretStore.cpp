// SPDX-License-Identifier: MIT
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <qt6keychain/keychain.h>

#include "platform/AgentSecretStore.h"
#include "support/AwaitTask.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using Status = AgentSecretLookup::Status;

namespace {

// Each test works under its own service name: other test executables share the keyring.
QString freshService()
{
    // The fixed prefix plus a random UUID without braces, so two calls never return the same name.
    return QStringLiteral("app.ondrel.ondrelagent.test.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Writes through QKeychain directly, not through AgentSecretStore, so a test can plant bytes that
// the store would never write itself, such as invalid UTF-8.
QCoro::Task<bool> writeRawBytes(QString service, QString key, QByteArray bytes)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setBinaryData(bytes);
    job->start();
    // The pointer is cast to the base Job because finished is declared there; qCoro connects to
    // the signal of that class.
    co_await qCoro(static_cast<QKeychain::Job *>(job), &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
}

} // namespace

class AgentSecretStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No skip: without a Secret Service the keychain paths are untested, which is a failure.
    void initTestCase()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // Both checks fail the whole case, rather than skipping it, when the session bus or the
        // Secret Service is missing.
        QVERIFY2(bus.isConnected(), "no D-Bus session bus: run the tests through scripts/with-test-session");
        QVERIFY2(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")),
            "no Secret Service on the session bus: run the tests through scripts/with-test-session");
    }

    void fixedItemNames()
    {
        const AgentSecretStore store(m_keychain);
        // Without a service name the store uses the production service and item key.
        QCOMPARE(store.service(), QStringLiteral("app.ondrel.ondrelagent"));
        QCOMPARE(QString::fromUtf16(AgentSecretStore::agentSecretKey), QStringLiteral("agentSecret"));
    }

    // A fresh service has no item, which must read as notFound, not as unavailable.
    void absentItemIsNotFound()
    {
        const auto lookup
            = test::awaitValue(AgentSecretStore(m_keychain, freshService()).lookupAgentSecret());
        QVERIFY(lookup);
        QCOMPARE(lookup->status, Status::notFound);
    }

    void roundTripKeepsTheTextUnchanged_data()
    {
        QTest::addColumn<QString>("secret");
        // Text beyond the Basic Multilingual Plane, held in a QString as a surrogate pair, and a
        // leading U+FEFF, which a decoder could drop as a byte-order mark.
        QTest::newRow("outside ASCII") << QStringLiteral("s\u00e9cr\u00eat-\u263a-\U0001F511-\u65e5\u672c");
        QTest::newRow("leading byte-order mark") << QStringLiteral("\ufeffsecret");
    }
    void roundTripKeepsTheTextUnchanged()
    {
        QFETCH(QString, secret);
        const AgentSecretStore store(m_keychain, freshService());
        QCOMPARE(
            test::awaitValue(store.store(QStringLiteral("agentSecret"), secret)), std::optional<bool>(true));
        const auto lookup = test::awaitValue(store.lookupAgentSecret());
        QVERIFY(lookup);
        QCOMPARE(lookup->status, Status::found);
        QCOMPARE(lookup->secret, secret);
    }

    // A second store under the same key overwrites the first; the lookup sees only "two".
    void secondStoreReplacesFirst()
    {
        const AgentSecretStore store(m_keychain, freshService());
        QCOMPARE(test::awaitValue(store.store(QStringLiteral("agentSecret"), QStringLiteral("one"))),
            std::optional<bool>(true));
        QCOMPARE(test::awaitValue(store.store(QStringLiteral("agentSecret"), QStringLiteral("two"))),
            std::optional<bool>(true));
        const auto lookup = test::awaitValue(store.lookupAgentSecret());
        QVERIFY(lookup);
        QCOMPARE(lookup->secret, QStringLiteral("two"));
    }

    // Bytes that are not UTF-8 cannot sign anything: no usable secret, so the agent registers anew.
    void invalidUtf8IsNotFound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("invalid bytes") << QByteArray("ab\xff\xfe", 4);
        // 0xC3 opens a two-byte sequence whose second byte is missing.
        QTest::newRow("last character cut off") << QByteArray("abc\xc3", 4);
    }
    void invalidUtf8IsNotFound()
    {
        QFETCH(QByteArray, bytes);
        const QString service = freshService();
        QCOMPARE(test::awaitValue(writeRawBytes(service, QStringLiteral("agentSecret"), bytes)),
            std::optional<bool>(true));
        const auto lookup = test::awaitValue(AgentSecretStore(m_keychain, service).lookupAgentSecret());
        QVERIFY(lookup);
        QCOMPARE(lookup->status, Status::notFound);
        // Not only the status: no partly decoded text is returned either.
        QVERIFY(lookup->secret.isEmpty());
    }

    // Without a session bus the keychain cannot answer; that is not the same as "no secret".
    void missingServiceIsUnavailable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The bus address names a socket in an empty temporary directory, so any connection fails
        // at once.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        probe.setProcessEnvironment(environment);
        // ONDREL_KEYCHAIN_PROBE is the probe program's path. It looks the item up under a fresh
        // service and prints its answer on one line.
        probe.start(QStringLiteral(ONDREL_KEYCHAIN_PROBE), { freshService(), QStringLiteral("agentSecret") });
        QVERIFY(probe.waitForFinished(20000));
        // The probe exits normally even without a bus; only its output tells the status.
        QCOMPARE(probe.exitCode(), 0);
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(output.startsWith(QStringLiteral("unavailable ")), qPrintable(output));
    }

private:
    // One connection shared by every test function.
    const std::shared_ptr<KeychainConnection> m_keychain = std::make_shared<KeychainConnection>();
};

ONDREL_TEST(AgentSecretStoreTest)
#include "tst_AgentSecretStore.moc"
