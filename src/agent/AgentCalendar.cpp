// SPDX-License-Identifier: MIT
#include "agent/AgentCalendar.h"

namespace ondrel {

AgentCalendar::AgentCalendar(std::shared_ptr<Clock> clock, std::optional<QTimeZone> timeZone)
    : m_clock(std::move(clock))
    , m_timeZone(std::move(timeZone))
{ }

QTimeZone AgentCalendar::timeZone() const
{
    return m_timeZone ? *m_timeZone : QTimeZone::systemTimeZone();
}

bool AgentCalendar::isToday(const QDateTime &moment) const
{
    // An invalid moment is never today; it is not converted at all.
    if (!moment.isValid())
        return false;
    const QTimeZone zone = timeZone();
    // Both moments take the same zone before their dates are compared, so 23:30 UTC already falls
    // on the next day in a zone two hours ahead.
    return moment.toTimeZone(zone).date() == m_clock->now().toTimeZone(zone).date();
}

} // namespace ondrel
