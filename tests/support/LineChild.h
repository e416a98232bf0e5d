// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ondrel::test {

/**
 * A child program that answers one line for every line it reads, alive for the whole test:
 * what keeps state inside a process (a library's cached connection) is tested there. Its
 * standard error goes to the test's. Ends when its input closes, else it is killed.
 */
class LineChild
{
public:
    LineChild(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~LineChild();
    LineChild(const LineChild &) = delete;
    LineChild &operator=(const LineChild &) = delete;

    /// The answer line, or "no answer".
    QString request(const QString &line);

private:
    QProcess m_process;
};

} // namespace ondrel::test
