// SPDX-License-Identifier: MIT
#include "support/LineChild.h"

#include <QTest>

#include "support/StateWait.h"

namespace ondrel::test {

LineChild::LineChild(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    // Only standard output carries answers; the child's standard error is passed straight through
    // to the test's.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
}

LineChild::~LineChild()
{
    // Closing input tells the child to end, because it quits at end of input; it is killed only if
    // it is still running after kStateWaitMs.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kStateWaitMs))
        m_process.kill();
}

QString LineChild::request(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    // qWaitFor runs the event loop while it waits; the wait needs a whole line, so a partial
    // answer counts as none.
    if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, kStateWaitMs))
        return QStringLiteral("no answer");
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

} // namespace ondrel::test
