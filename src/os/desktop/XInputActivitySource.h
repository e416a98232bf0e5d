// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "os/desktop/OwnWindows.h"
#include "os/log/SystemLog.h"
#include "os/desktop/UserActivitySource.h"

class QSocketNotifier;
struct _XDisplay; // Xlib's Display, kept out of this header
union _XEvent; // and its XEvent

namespace ondrel {

/**
 * Sees every release of the logical left mouse button anywhere on an X display (X11 or
 * XWayland), from XInput2 raw events selected on the root window over a connection of its own.
 *
 * A click whose press was in one of `ownWindows` (or a window inside one) does not count,
 * wherever it is released: the server hands such a release to us, not to another
 * application. Where the press was is judged in the order the server saw things, however late
 * the press is handled and however fast the pointer moved on: the pointer's crossings of our
 * windows come over the same connection as the raw events. A window not crossed since it was
 * shown is judged by where the pointer is, corrected by the crossings that came after the
 * press. Without `ownWindows` every click counts.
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
    /// Where the pointer is, as far as our crossing events tell, for one of our windows.
    enum class Pointer { NotCrossedYet, Inside, Outside };

    bool open();
    void readEvents();
    /// A release of the left button that counts; a press is judged on the way.
    bool isClick(_XEvent &event);
    bool isLeftButton(int physicalButton) const;
    void trackOwnWindows();
    void crossed(quintptr window, bool entered, int detail);
    bool pressInOwnWindow();
    QList<quintptr> windowsUnderPointer() const;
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
    QHash<quintptr, Pointer> m_tracked;
};

} // namespace ondrel
