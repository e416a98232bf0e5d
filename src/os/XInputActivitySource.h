// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "os/SystemLog.h"
#include "os/UserActivitySource.h"

class QSocketNotifier;
struct _XDisplay; // Xlib's Display, kept out of this header

namespace ondrel {

/**
 * Sees every release of the logical left mouse button anywhere on an X display (X11 or
 * XWayland), from XInput2 raw events selected on the root window over a connection of its own.
 *
 * start() fails, with a debug line and no signal ever, when the display cannot be opened or
 * lacks XInput 2. A connection lost later writes one error line and the source goes quiet.
 */
class XInputActivitySource final : public UserActivitySource
{
    Q_OBJECT

public:
    explicit XInputActivitySource(
        SystemLog log, QString displayName = qEnvironmentVariable("DISPLAY"), QObject *parent = nullptr);
    ~XInputActivitySource() override;

    bool start() override;
    void stop() override;

private:
    bool open();
    void readEvents();
    bool isLeftButton(int physicalButton) const;
    void close();
    static void connectionLost(_XDisplay *display, void *source);

    SystemLog m_log;
    QString m_displayName;
    _XDisplay *m_display = nullptr;
    int m_xinputOpcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    bool m_lost = false;
};

} // namespace ondrel
