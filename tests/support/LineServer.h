// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSocketNotifier>
#include <QString>

#include <functional>

namespace ondrel::test {

/**
 * The child side of a LineChild: reads one command a line from standard input, answers each
 * with one line on standard output once `answer` has finished, one command at a time, and
 * quits the application at an empty line or the end of input.
 */
class LineServer
{
public:
    using Answer = std::function<QCoro::Task<QString>(QString command)>;

    explicit LineServer(Answer answer);
    LineServer(const LineServer &) = delete;
    LineServer &operator=(const LineServer &) = delete;

private:
    void next();
    QCoro::Task<> reply(QString command);

    Answer m_answer;
    QFile m_input;
    QSocketNotifier m_notifier;
};

} // namespace ondrel::test
