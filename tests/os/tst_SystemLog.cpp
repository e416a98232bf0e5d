// SPDX-License-Identifier: MIT
#include <QTest>

#include "os/log/SystemLog.h"
#include "support/LogCapture.h"
#include "support/TestRegistry.h"

using namespace ondrel;

class SystemLogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesCarrySubsystemCategoryAndLevel()
    {
        const test::LogCapture capture;
        // The category joins the two arguments with a slash: "app.test" and "Unit" give
        // "app.test/Unit".
        const SystemLog log(QStringLiteral("app.test"), QStringLiteral("Unit"));
        // The %s and the lone % check that the text is logged as it is, without being expanded.
        log.debug(QStringLiteral("d %s 100%"));
        log.info(QStringLiteral("i"));
        // error maps to QtCriticalMsg, one level above the others.
        log.error(QStringLiteral("e"));
        const auto lines = capture.lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].category, QStringLiteral("app.test/Unit"));
        QCOMPARE(lines[0].type, QtDebugMsg);
        QCOMPARE(lines[0].message, QStringLiteral("d %s 100%")); // never treated as a format
        QCOMPARE(lines[1].type, QtInfoMsg);
        QCOMPARE(lines[2].type, QtCriticalMsg);
    }

    void copiesShareTheCategory()
    {
        const test::LogCapture capture;
        // The temporary is gone once it has been copied, so logging through the copy shows that it
        // keeps a usable category of its own.
        SystemLog copy = SystemLog(QStringLiteral("a"), QStringLiteral("B"));
        copy.info(QStringLiteral("x"));
        QCOMPARE(capture.messages(QStringLiteral("B")), QStringList { QStringLiteral("x") });
    }
};

ONDREL_TEST(SystemLogTest)
#include "tst_SystemLog.moc"
