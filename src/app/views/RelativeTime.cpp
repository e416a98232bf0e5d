// SPDX-License-Identifier: MIT
#include "app/views/RelativeTime.h"

#include <cstdlib>

namespace ondrel {

namespace {

// Unit lengths in seconds: 60, 3600 and 86400.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

} // namespace

QString RelativeTime::text(const QDateTime &moment, const QDateTime &now)
{
    // Positive when the moment lies before now; a moment 90 s back gives 90, read as "1 min, 30
    // sec ago".
    const qint64 seconds = moment.secsTo(now);
    if (seconds == 0)
        return tr("now");
    // The sign picks the wording, so span only ever gets a positive count.
    if (seconds > 0)
        return tr("%1 ago").arg(span(seconds));
    return tr("in %1").arg(span(-seconds));
}

// Takes the largest unit not above the span and at most one smaller one, dropping the rest: 7384 s
// is 2 hr with 184 s left, that is 3 min, so "2 hr, 3 min".
QString RelativeTime::span(qint64 seconds)
{
    if (seconds < kMinute)
        return tr("%1 sec").arg(seconds);
    if (seconds < kHour) {
        const qint64 minutes = seconds / kMinute;
        const qint64 rest = seconds % kMinute;
        return rest == 0 ? tr("%1 min").arg(minutes) : tr("%1 min, %2 sec").arg(minutes).arg(rest);
    }
    if (seconds < kDay) {
        const qint64 hours = seconds / kHour;
        const qint64 rest = seconds % kHour / kMinute;
        return rest == 0 ? tr("%1 hr").arg(hours) : tr("%1 hr, %2 min").arg(hours).arg(rest);
    }
    // 90000 s gives 1 day and 3600 s left, so "1 day, 1 hr"; leftover minutes are dropped.
    const qint64 days = seconds / kDay;
    const qint64 hours = seconds % kDay / kHour;
    const QString dayText = days == 1 ? tr("1 day") : tr("%1 days").arg(days);
    return hours == 0 ? dayText : tr("%1, %2 hr").arg(dayText).arg(hours);
}

} // namespace ondrel
