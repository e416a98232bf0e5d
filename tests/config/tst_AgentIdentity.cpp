// SPDX-License-Identifier: MIT
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "config/AgentIdentity.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using ondrel::test::TempEnvironment;

class AgentIdentityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdOnceAsLowerCaseUuid()
    {
        const TempEnvironment env;
        const QString first = agentID();
        static const QRegularExpression shape(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY2(shape.match(first).hasMatch(), qPrintable(first));
        QCOMPARE(env.readDefaults().value(QStringLiteral("agentID")).toString(), first);
        QCOMPARE(agentID(), first);
    }

    void storedValueReturnedUnchanged()
    {
        const TempEnvironment env;
        const QString upper = QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");
        env.writeDefaults({ { QStringLiteral("agentID"), upper } });
        QCOMPARE(agentID(), upper);
    }

    void neverTakenFromTheManagedConfiguration()
    {
        const TempEnvironment env;
        env.writeManaged({ { QStringLiteral("agentID"), QStringLiteral("managed-id") } });
        QVERIFY(agentID() != QStringLiteral("managed-id"));
    }

    void versionStrings()
    {
        QVERIFY(!agentVersion().isEmpty());
        QVERIFY(agentVersion() != QStringLiteral("Unknown"));
        QVERIFY(!agentBuild().isEmpty());
        QCOMPARE(versionOrUnknown(""), QStringLiteral("Unknown"));
        QCOMPARE(versionOrUnknown("1.2"), QStringLiteral("1.2"));
    }
};

ONDREL_TEST(AgentIdentityTest)
#include "tst_AgentIdentity.moc"
