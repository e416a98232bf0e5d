// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/KeyringDaemon.h"
#include "support/LineChild.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace Qt::StringLiterals;
using ondrel::test::KeyringDaemon;

class AgentKeyringRestartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The keyring daemon ends under a running Agent and a new one over the same keyring
    // files comes back: meanwhile check-in and presence fail for that round without a
    // registration, and afterwards the first of them already goes out, both signed with
    // the secret stored before.
    void signedCallsResumeAfterTheKeyringDaemonRestarts_data()
    {
        QTest::addColumn<QStringList>("callsWhileGone");
        QTest::newRow("calls while it is gone") << QStringList { u"checkin"_s, u"presence"_s };
        QTest::newRow("no call while it is gone") << QStringList();
    }
    void signedCallsResumeAfterTheKeyringDaemonRestarts()
    {
        QFETCH(QStringList, callsWhileGone);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        KeyringDaemon keyring(root.path());
        QVERIFY2(keyring.start(), "the keyring daemon did not start");

        // The agent child program: one Agent over the real keychain, alive for the whole test.
        ondrel::test::LineChild agent(QStringLiteral(ONDREL_AGENT_KEYCHAIN_CHILD),
            { u"app.ondrel.ondrelagent.test.agent"_s },
            keyring.environment(QProcessEnvironment::systemEnvironment()));
        QCOMPARE(agent.request(u"store"_s), u"stored"_s);
        QCOMPARE(agent.request(u"start"_s), u"started"_s);
        QCOMPARE(agent.request(u"presence"_s), u"accepted"_s);
        // Sound check-ins, sound presence reports, registrations, unsound calls.
        QCOMPARE(agent.request(u"calls"_s), u"1 1 0 0"_s);

        QVERIFY2(keyring.stopKeyring(), "the keyring daemon did not end");
        for (const QString &call : callsWhileGone) {
            const QString answer = agent.request(call);
            QVERIFY2(answer.startsWith(u"failed The keychain is unavailable: "_s), qPrintable(answer));
        }

        QVERIFY2(keyring.startKeyring(), "the keyring daemon did not start again");
        QCOMPARE(agent.request(u"checkin"_s), u"accepted"_s);
        QCOMPARE(agent.request(u"presence"_s), u"accepted"_s);
        QCOMPARE(agent.request(u"calls"_s), u"2 2 0 0"_s);
    }
};

ONDREL_TEST(AgentKeyringRestartTest)
#include "tst_AgentKeyringRestart.moc"
