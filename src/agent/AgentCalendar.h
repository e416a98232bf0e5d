// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <optional>

#include "async/Clock.h"

namespace ondrel {

/**
 * Whether a moment lies in the current day of the user's calendar. Without a fixed zone
 * the system's time zone is read at every test, so a change of the user's zone takes
 * effect at once.
 */
class AgentCalendar
{
public:
    explicit AgentCalendar(std::shared_ptr<Clock> clock, std::optional<QTimeZone> timeZone = std::nullopt);

    bool isToday(const QDateTime &moment) const;

    QTimeZone timeZone() const;

private:
    std::shared_ptr<Clock> m_clock;
    std::optional<QTimeZone> m_timeZone;
};

} // namespace ondrel
