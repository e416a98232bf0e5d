// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

#include "os/desktop/OwnWindows.h"
#include "os/log/SystemLog.h"
#include "os/desktop/UserActivitySource.h"

class QSocketNotifier;
struct _XDisplay; // Xlib's Display, kept out of this header

namespace ondrel {

/**
 * Sees every release of the logical left mouse button anywhere on an X display (X11 or
 * XWayland), from XInput2 raw events selected on the root window over a connection of its own.
 *
 * A click that began in one of `ownWindows` (the window under the pointer when the press is
 * handled, or one of its ancestors) does not count, wherever it is released: the server hands
 * such a release to us, not to another application. Without `ownWindows` every click counts.
 *
 * start() fails, with a debug line and no signal ever, when the display cannot be opened or
 * lacks XInput 2. A connection lost later is handed to `ownWindows` (OwnWindows::displayLost(),
 * which may end the process); when that returns, or without them, one error line is written
 * and the source goes quiet.
 */
class XInputActivitySource final : public UserActivitySource
{
    Q_OBJECT

public:
    explicit XInputActivitySource(SystemLog log, QString displayName = qEnvironmentVariable("DISPLAY"),
        std::shared_ptr<const OwnWindows> ownWindows = nullptr, QObject *parent = nullptr);
    ~XInputActivitySource() override;

    bool start() override;
    void stop() override;

private:
    bool open();
    void readEvents();
    bool isLeftButton(int physicalButton) const;
    bool pointerInOwnWindow() const;
    void close();
    static void connectionLost(_XDisplay *display, void *source);

    SystemLog m_log;
    QString m_displayName;
    std::shared_ptr<const OwnWindows> m_ownWindows;
    _XDisplay *m_display = nullptr;
    int m_xinputOpcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    bool m_lost = false;
    bool m_pressInOwnWindow = false;
};

} // namespace ondrel
