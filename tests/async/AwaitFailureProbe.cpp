// SPDX-License-Identifier: MIT
// Fails on purpose, one test function per way a test can fail while awaiting a task, so
// that AwaitTaskTest can read where QTest places each failure. Before it fails, each
// function says on which line its call stands.
#include <QTest>

#include <stdexcept>

#include "support/AwaitTask.h"

namespace {

QCoro::Task<int> throwing()
{
    throw std::runtime_error("failed on purpose");
    co_return 0;
}

QCoro::Task<int> succeeding()
{
    co_return 1;
}

} // namespace

class AwaitFailureProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueOfAThrowingTask()
    {
        qInfo("call on line %d", __LINE__ + 1);
        const auto value = ondrel::test::awaitValue(throwing());
        QVERIFY(!value);
    }

    void errorOfASucceedingTask()
    {
        qInfo("call on line %d", __LINE__ + 1);
        const auto error = ondrel::test::awaitError<std::runtime_error>(succeeding());
        QVERIFY(!error);
    }

    void errorOfAnotherType()
    {
        qInfo("call on line %d", __LINE__ + 1);
        const auto error = ondrel::test::awaitError<std::logic_error>(throwing());
        QVERIFY(!error);
    }
};

QTEST_GUILESS_MAIN(AwaitFailureProbe)

#include "AwaitFailureProbe.moc"
