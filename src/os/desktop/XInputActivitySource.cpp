// SPDX-License-Identifier: MIT
#include "os/desktop/XInputActivitySource.h"

#include <QSocketNotifier>

#include <algorithm>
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
    // A window under the pointer, or one of ours, may be gone by the time we ask about it, and
    // Xlib's default error handler ends the process. On this connection of ours an error fails
    // its request alone (the function returns failure), without touching the process-wide
    // handler.
    if (XExtCodes *codes = XAddExtension(display))
        XESetError(display, codes->extension, failTheRequest);
}

/// The first crossing of each of `windows` still queued: whether the pointer was inside that
/// window before it.
struct QueuedCrossings
{
    const QList<quintptr> *windows;
    QHash<quintptr, bool> insideBefore;
};

Bool noteCrossing(Display *, XEvent *event, XPointer argument)
{
    auto *crossings = reinterpret_cast<QueuedCrossings *>(argument);
    if (event->type != EnterNotify && event->type != LeaveNotify)
        return False;
    const auto window = quintptr(event->xcrossing.window);
    if (event->xcrossing.detail != NotifyInferior && crossings->windows->contains(window)
        && !crossings->insideBefore.contains(window))
        crossings->insideBefore.insert(window, event->type == LeaveNotify);
    return False; // leaves every event in the queue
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
    trackOwnWindows();
    // In place before start() returns: a press that comes after it is judged.
    XSync(m_display, False);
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
        if (event.type == EnterNotify || event.type == LeaveNotify)
            crossed(quintptr(event.xcrossing.window), event.type == EnterNotify, event.xcrossing.detail);
        else if (isClick(event))
            ++releases;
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

bool XInputActivitySource::isClick(XEvent &event)
{
    XGenericEventCookie &cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != m_xinputOpcode
        || !XGetEventData(m_display, &cookie))
        return false;
    bool click = false;
    const bool press = cookie.evtype == XI_RawButtonPress;
    if ((press || cookie.evtype == XI_RawButtonRelease)
        && isLeftButton(static_cast<const XIRawEvent *>(cookie.data)->detail)) {
        // The server sends the release where the press went: the press decides the click.
        if (press)
            m_pressInOwnWindow = pressInOwnWindow();
        else
            click = !std::exchange(m_pressInOwnWindow, false);
    }
    XFreeEventData(m_display, &cookie);
    return click;
}

bool XInputActivitySource::isLeftButton(int physicalButton) const
{
    // Raw events carry the physical button; a left-handed mapping makes another one button 1.
    std::array<unsigned char, 256> map {};
    const int mapped = XGetPointerMapping(m_display, map.data(), static_cast<int>(map.size()));
    return physicalButton >= 1 && physicalButton <= mapped && map[physicalButton - 1] == 1;
}

void XInputActivitySource::trackOwnWindows()
{
    if (!m_ownWindows)
        return;
    const QList<quintptr> shown = m_ownWindows->windowIds();
    for (auto it = m_tracked.begin(); it != m_tracked.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        XSelectInput(m_display, Window(it.key()), NoEventMask);
        it = m_tracked.erase(it);
    }
    // Our own selection on the window, beside the application's: crossings only, which any
    // number of clients may select.
    for (const quintptr window : shown) {
        if (m_tracked.contains(window))
            continue;
        XSelectInput(m_display, Window(window), EnterWindowMask | LeaveWindowMask);
        m_tracked.insert(window, Pointer::NotCrossedYet);
    }
}

void XInputActivitySource::crossed(quintptr window, bool entered, int detail)
{
    const auto tracked = m_tracked.find(window);
    // Into or out of a window inside ours: still in ours. Crossings a grab makes count too: a
    // press during a grab goes to the grab's window.
    if (tracked == m_tracked.end() || detail == NotifyInferior)
        return;
    *tracked = entered ? Pointer::Inside : Pointer::Outside;
}

bool XInputActivitySource::pressInOwnWindow()
{
    trackOwnWindows();
    QList<quintptr> notCrossedYet;
    for (auto it = m_tracked.cbegin(); it != m_tracked.cend(); ++it) {
        if (it.value() == Pointer::Inside)
            return true;
        if (it.value() == Pointer::NotCrossedYet)
            notCrossedYet.append(it.key());
    }
    if (notCrossedYet.isEmpty())
        return false;

    // Where the pointer is now, which the server tells after every event it sent us so far;
    // a crossing of one of ours among those still queued tells where it was at the press.
    const QList<quintptr> under = windowsUnderPointer();
    QueuedCrossings queued { &notCrossedYet, {} };
    XEvent unused;
    XCheckIfEvent(m_display, &unused, noteCrossing, reinterpret_cast<XPointer>(&queued));
    return std::any_of(notCrossedYet.cbegin(), notCrossedYet.cend(),
        [&](quintptr window) { return queued.insideBefore.value(window, under.contains(window)); });
}

QList<quintptr> XInputActivitySource::windowsUnderPointer() const
{
    // Down from the root through each window under the pointer: a window manager's frame holds
    // our top-level, a tray holds our icon, and our top-level may hold native children.
    QList<quintptr> chain;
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
            break;
        chain.append(quintptr(child));
        window = child;
    }
    return chain;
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
    m_tracked.clear();
}

void XInputActivitySource::connectionLost(_XDisplay *, void *source)
{
    static_cast<XInputActivitySource *>(source)->m_lost = true;
}

} // namespace ondrel
