// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace ondrel::test {

/// Captures system-log lines (Qt messages) for its lifetime. One at a time.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category; // "<subsystem>/<category>"
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    /// Messages whose category ends with "/<category>" (or all for an empty category).
    QStringList messages(const QString &category = {}) const;
    QStringList messages(const QString &category, QtMsgType type) const;
    bool contains(const QString &message) const;
    void clear();
};

} // namespace ondrel::test
