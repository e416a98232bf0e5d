// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

namespace ondrel {

/// A moment told relative to now, at most two units deep: "12 sec ago", "3 min, 5 sec ago",
/// "2 hr, 1 min ago", "4 days, 3 hr ago"; a moment still ahead reads "in ...".
class RelativeTime
{
    Q_DECLARE_TR_FUNCTIONS(RelativeTime)

public:
    static QString text(const QDateTime &moment, const QDateTime &now);

private:
    static QString span(qint64 seconds);
};

} // namespace ondrel
