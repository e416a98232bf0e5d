// SPDX-License-Identifier: MIT
#include "os/desktop/XInputActivitySource.h"

#include <QSocketNotifier>

#include <array>
#include <mutex>
#include <utility>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XInput2.h>

namespace ondrel {

namespace {

/// Bounds the round trips of one press: windows nest far less deep than this.
constexpr int deepestWindowFollowed = 16;

int returnFromIOError(Display *)
{
    return 0;
}

void letDisplaysSurviveIOErrors()
{
    // Xlib's default I/O error handler ends the process whichever display broke. Returning here
    // leaves it to each display's exit handler: ours closes this source alone, every other
    // display keeps Xlib's default exit.
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(returnFromIOError); });
}

int failTheRequest(Display *, xError *, XExtCodes *, int *result)
{
    *result = 0;
    return True;
}

void letRequestsFailQuietly(Display *display)
{
    // A window under the pointer may be gone by the time we ask about it, and Xlib's default
    // error handler ends the process. On this connection of ours an error fails its request
    // alone (the function returns failure), without touching the process-wide handler.
    if (XExtCodes *codes = XAddExtension(display))
        XESetError(display, codes->extension, failTheRequest);
}

} // namespace

XInputActivitySource::XInputActivitySource(
    SystemLog log, QString displayName, std::shared_ptr<const OwnWindows> ownWindows, QObject *parent)
    : UserActivitySource(parent)
    , m_log(std::move(log))
    , m_displayName(std::move(displayName))
    , m_ownWindows(std::move(ownWindows))
{ }

XInputActivitySource::~XInputActivitySource()
{
    close();
}

bool XInputActivitySource::start()
{
    if (m_display)
        return true;
    if (!open()) {
        close();
        return false;
    }
    m_notifier = new QSocketNotifier(qintptr(ConnectionNumber(m_display)), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInputActivitySource::readEvents);
    m_log.debug(QStringLiteral("Watching left-button releases on X display ") + m_displayName);
    return true;
}

bool XInputActivitySource::open()
{
    if (m_displayName.isEmpty()) {
        m_log.debug(QStringLiteral("No X display to watch for clicks"));
        return false;
    }
    m_display = XOpenDisplay(m_displayName.toLocal8Bit().constData());
    if (!m_display) {
        m_log.debug(QStringLiteral("Cannot open X display ") + m_displayName
            + QStringLiteral(" to watch for clicks"));
        return false;
    }
    letDisplaysSurviveIOErrors();
    XSetIOErrorExitHandler(m_display, &XInputActivitySource::connectionLost, this);
    letRequestsFailQuietly(m_display);

    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xinputOpcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success || major < 2) {
        m_log.debug(QStringLiteral("X display ") + m_displayName
            + QStringLiteral(" has no XInput 2; clicks cannot be watched there"));
        return false;
    }

    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask {};
    XISetMask(mask.data(), XI_RawButtonRelease);
    if (m_ownWindows)
        XISetMask(mask.data(), XI_RawButtonPress);
    XIEventMask selection { XIAllMasterDevices, static_cast<int>(mask.size()), mask.data() };
    XISelectEvents(m_display, DefaultRootWindow(m_display), &selection, 1);
    XFlush(m_display);
    return !m_lost;
}

void XInputActivitySource::stop()
{
    close();
}

void XInputActivitySource::readEvents()
{
    int releases = 0;
    while (m_display && !m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie &cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != m_xinputOpcode
            || !XGetEventData(m_display, &cookie))
            continue;
        const bool press = cookie.evtype == XI_RawButtonPress;
        if ((press || cookie.evtype == XI_RawButtonRelease)
            && isLeftButton(static_cast<const XIRawEvent *>(cookie.data)->detail)) {
            // The server sends the release where the press went: the press decides the click.
            if (press)
                m_pressInOwnWindow = pointerInOwnWindow();
            else if (!std::exchange(m_pressInOwnWindow, false))
                ++releases;
        }
        XFreeEventData(m_display, &cookie);
    }
    if (m_lost) {
        // The display our windows are on is gone for the whole process, not for us alone.
        if (m_ownWindows)
            m_ownWindows->displayLost();
        m_log.error(QStringLiteral("Lost the connection to X display ") + m_displayName
            + QStringLiteral("; clicks are no longer seen"));
        close();
    }
    // A receiver may stop us on the first one.
    for (; releases > 0 && m_display; --releases)
        Q_EMIT activity();
}

bool XInputActivitySource::isLeftButton(int physicalButton) const
{
    // Raw events carry the physical button; a left-handed mapping makes another one button 1.
    std::array<unsigned char, 256> map {};
    const int mapped = XGetPointerMapping(m_display, map.data(), static_cast<int>(map.size()));
    return physicalButton >= 1 && physicalButton <= mapped && map[physicalButton - 1] == 1;
}

bool XInputActivitySource::pointerInOwnWindow() const
{
    const QList<quintptr> own = m_ownWindows ? m_ownWindows->windowIds() : QList<quintptr>();
    if (own.isEmpty())
        return false;
    // Down from the root through each window under the pointer: a window manager's frame holds
    // our top-level, a tray holds our icon, and our top-level may hold native children.
    Window window = DefaultRootWindow(m_display);
    for (int depth = 0; depth < deepestWindowFollowed; ++depth) {
        Window root = None;
        Window child = None;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned int modifiers = 0;
        if (!XQueryPointer(m_display, window, &root, &child, &rootX, &rootY, &x, &y, &modifiers)
            || child == None)
            return false;
        if (own.contains(quintptr(child)))
            return true;
        window = child;
    }
    return false;
}

void XInputActivitySource::close()
{
    if (m_notifier) {
        // May run inside the notifier's own signal: disable now, delete later.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    m_pressInOwnWindow = false;
}

void XInputActivitySource::connectionLost(_XDisplay *, void *source)
{
    static_cast<XInputActivitySource *>(source)->m_lost = true;
}

} // namespace ondrel
