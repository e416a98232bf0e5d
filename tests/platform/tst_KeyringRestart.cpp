// SPDX-License-Identifier: MIT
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
    // files is back, signed calls go out again with the secret that was stored before.
    void signedCallsResumeAfterTheKeyringDaemonRestarts_data()
    {
        QTest::addColumn<int>("callsWhileGone");
        QTest::newRow("calls while it is gone") << 2;
        QTest::newRow("no call while it is gone") << 0;
    }
    void signedCallsResumeAfterTheKeyringDaemonRestarts()
    {
        QFETCH(int, callsWhileGone);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        KeyringDaemon keyring(root.path());
        QVERIFY2(keyring.start(), "the keyring daemon did not start");
        PlatformDouble platform(u"restart-secret"_s);
        QVERIFY(platform.isListening());
        const QString checkin = u"checkin "_s + platform.endpoint().toString() + u' ' + platform.projectId()
            + u' ' + platform.instanceId();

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
        if (callsWhileGone == 0) {
            // The session opened on the former daemon is found gone only by using it.
            const QString answer = store.request(checkin);
            QVERIFY2(answer == u"accepted"_s || answer.startsWith(u"unavailable "_s), qPrintable(answer));
        }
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
