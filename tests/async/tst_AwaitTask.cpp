// SPDX-License-Identifier: MIT
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "support/TestRegistry.h"

using namespace Qt::StringLiterals;

class AwaitTaskTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFailureNamesTheCallersLine_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("value of a task that throws") << u"valueOfAThrowingTask"_s;
        QTest::newRow("error of a task that succeeds") << u"errorOfASucceedingTask"_s;
        QTest::newRow("error of another type") << u"errorOfAnotherType"_s;
    }

    // QTest reports a failure where the test called the helper, not inside the helper.
    void aFailureNamesTheCallersLine()
    {
        QFETCH(QString, function);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Passing a single function name makes the probe run only that function, so its output
        // holds one call line and one failure.
        probe.start(QStringLiteral(ONDREL_AWAIT_FAILURE_PROBE), { function });
        QVERIFY(probe.waitForFinished(60'000));
        // An exit code of 1 shows that exactly one function failed.
        QCOMPARE(probe.exitCode(), 1); // QTest's count of failed functions
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());

        // The probe prints "call on line N" just before the call. The second pattern takes the
        // file and line from the "Loc: [file(line)]" that QTest writes under a FAIL! line.
        static const QRegularExpression callLine(uR"(call on line (\d+))"_s);
        static const QRegularExpression failure(uR"(FAIL!.*\n\s*Loc: \[(.+)\((\d+)\)\])"_s);
        const QRegularExpressionMatch call = callLine.match(output);
        const QRegularExpressionMatch failed = failure.match(output);
        QVERIFY2(call.hasMatch() && failed.hasMatch(), qPrintable(output));
        // Only the file name is compared, not the directory part of the path.
        QCOMPARE(QFileInfo(failed.captured(1)).fileName(), u"AwaitFailureProbe.cpp"_s);
        // Both captures are strings of digits, so they can be compared as text.
        QCOMPARE(failed.captured(2), call.captured(1));
    }
};

ONDREL_TEST(AwaitTaskTest)

#include "tst_AwaitTask.moc"
