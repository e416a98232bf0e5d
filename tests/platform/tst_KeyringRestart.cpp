// SPDX-License-Identifier: MIT
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/KeyringDaemon.h"
#include "support/LineChild.h"
#include "support/PlatformDouble.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace Qt::StringLiterals;
using ondrel::test::KeyringDaemon;
using ondrel::test::PlatformDouble;

class KeyringRestartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A store that outlives its keyring daemon: while the daemon is gone the secret is
    // unavailable (not missing, so nothing registers anew); once a new daemon over the same
    // files is back, the first use already succeeds, although the store's session was opened
    // on the former daemon, and signed calls go out with the secret that was stored before.
    void signedCallsResumeAfterTheKeyringDaemonRestarts_data()
    {
        QTest::addColumn<int>("callsWhileGone");
        QTest::addColumn<QString>("firstUse"); // "store" takes the double's secret
        QTest::newRow("calls while it is gone") << 2 << u"checkin"_s;
        QTest::newRow("a read first once it is back") << 0 << u"lookup"_s;
        QTest::newRow("a write first once it is back") << 0 << u"store"_s;
    }
    void signedCallsResumeAfterTheKeyringDaemonRestarts()
    {
        QFETCH(int, callsWhileGone);
        QFETCH(QString, firstUse);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        KeyringDaemon keyring(root.path());
        QVERIFY2(keyring.start(), "the keyring daemon did not start");
        PlatformDouble platform(u"restart-secret"_s);
        QVERIFY(platform.isListening());
        const QString checkin = u"checkin "_s + platform.endpoint().toString() + u' ' + platform.projectId()
            + u' ' + platform.instanceId();
        const QHash<QString, std::pair<QString, QString>> uses {
            { u"checkin"_s, { checkin, u"accepted"_s } },
            { u"lookup"_s, { u"lookup"_s, u"found "_s + platform.secret() } },
            { u"store"_s, { u"store "_s + platform.secret(), u"stored"_s } },
        };

        // The keychain child program: one store that lives as long as the process.
        ondrel::test::LineChild store(QStringLiteral(ONDREL_KEYCHAIN_CHILD),
            { u"app.ondrel.ondrelagent.test.restart"_s },
            keyring.environment(QProcessEnvironment::systemEnvironment()));
        QCOMPARE(store.request(u"store "_s + platform.secret()), u"stored"_s);
        QCOMPARE(store.request(checkin), u"accepted"_s);

        QVERIFY2(keyring.stopKeyring(), "the keyring daemon did not end");
        for (int call = 0; call < callsWhileGone; ++call) {
            const QString answer = store.request(checkin);
            QVERIFY2(answer.startsWith(u"unavailable "_s), qPrintable(answer));
        }

        QVERIFY2(keyring.startKeyring(), "the keyring daemon did not start again");
        const auto [request, answer] = uses.value(firstUse);
        QCOMPARE(store.request(request), answer);
        QCOMPARE(store.request(checkin), u"accepted"_s);
        QCOMPARE(store.request(u"lookup"_s), u"found "_s + platform.secret());

        for (const PlatformDouble::Call &call : platform.calls()) {
            QVERIFY2(call.path.endsWith(u"/check-in"_s), qPrintable(call.path));
            QVERIFY2(call.problems.isEmpty(), qPrintable(call.problems.join(u"; "_s)));
        }
    }
};

ONDREL_TEST(KeyringRestartTest)
#include "tst_KeyringRestart.moc"
