// SPDX-License-Identifier: MIT
#include "CloseX11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace ondrel::test {

namespace {

// Used as the deleter for unique_ptr, so the display connection is closed on every return from
// closeX11Window, the early returns included.
struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// Reads _NET_WM_NAME as UTF8_STRING. The length argument counts 32-bit units, so at most 4096
// bytes are read. A window without the property gets an empty title, which matches only an empty
// wanted title.
QString titleOf(Display *display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QString title;
    if (XGetWindowProperty(
            display, window, name, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    }
    // Xlib allocates data. It is freed whether or not the read succeeded.
    if (data)
        XFree(data);
    return title;
}

} // namespace

bool closeX11Window(const QString &displayName, const QString &title)
{
    const std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(displayName.toLocal8Bit().constData()));
    if (!display)
        return false;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // Only the root's direct children are searched. If XQueryTree fails, the function returns
    // false.
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count))
        return false;
    bool sent = false;
    // Without a window manager, top-level windows are the root's own children.
    for (unsigned int i = 0; i < count && !sent; ++i) {
        XWindowAttributes attributes {};
        // Unviewable windows and windows with a different title are skipped, so a hidden window
        // with the same title is never asked to close.
        if (!XGetWindowAttributes(display.get(), children[i], &attributes)
            || attributes.map_state != IsViewable || titleOf(display.get(), children[i]) != title)
            continue;
        // Zero-initialised so the unused data slots are zero. Format 32 makes data.l carry the
        // protocol atom and the timestamp as longs.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // The loop ends after the first successful send, so only one window is asked to close even
        // when several share the title.
        sent = XSendEvent(display.get(), children[i], False, NoEventMask, &event) != 0;
    }
    if (children)
        XFree(children);
    // Flushes the queued event to the server before the deleter closes the display, otherwise the
    // request could be lost.
    XSync(display.get(), False);
    return sent;
}

} // namespace ondrel::test
