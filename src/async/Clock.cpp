// SPDX-License-Identifier: MIT
#include "async/Clock.h"

#include <QTimer>

#include "async/Wakeup.h"

namespace ondrel {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

// Whichever fires first decides the result: the timer gives true, the token gives false, and
// Wakeup ignores the later one. The timer is the context of the cancel callback, so that callback
// goes away with the frame.
QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    const Wakeup wakeup;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [wakeup] { wakeup.fire(true); });
    token.onCancelled(&timer, [wakeup] { wakeup.fire(false); });
    timer.start(duration);
    co_return co_await wakeup;
}

} // namespace ondrel
