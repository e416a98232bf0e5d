// SPDX-License-Identifier: MIT
#include "support/LineServer.h"

#include <QCoreApplication>

#include <cstdio>

namespace ondrel::test {

LineServer::LineServer(Answer answer)
    : m_answer(std::move(answer))
    , m_notifier(0, QSocketNotifier::Read)
{
    m_input.open(stdin, QIODevice::ReadOnly);
    QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { next(); });
}

void LineServer::next()
{
    // Stays disabled until reply() writes and flushes its answer, so commands are answered one at
    // a time, in order.
    m_notifier.setEnabled(false);
    const QString command = QString::fromUtf8(m_input.readLine()).trimmed();
    // Both an empty line and the end of input, where readLine returns nothing, end the
    // application.
    if (command.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    reply(command);
}

QCoro::Task<> LineServer::reply(QString command)
{
    const QString answer = co_await m_answer(std::move(command));
    std::printf("%s\n", qPrintable(answer));
    std::fflush(stdout);
    m_notifier.setEnabled(true);
}

} // namespace ondrel::test
