// SPDX-License-Identifier: MIT
#include "support/XvfbSession.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace ondrel::test {

namespace {

// One limit, 30 s, for both Xvfb printing its number and trayer taking the tray selection.
constexpr int startTimeoutMs = 30'000;

} // namespace

// Called by unique_ptr only for a non-null pointer, so a failed XOpenDisplay never reaches
// XCloseDisplay.
void XvfbSession::DisplayCloser::operator()(void *display) const
{
    XCloseDisplay(static_cast<Display *>(display));
}

// A missing program sets only m_skipReason and leaves m_error empty, so ONDREL_REQUIRE_XVFB skips
// rather than fails.
XvfbSession::XvfbSession(TrayHost trayHost, QSize screenSize)
    : m_screenSize(screenSize)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_skipReason = QStringLiteral("Xvfb is not installed (scripts/install-deps installs it)");
        return;
    }
    if (trayHost == TrayHost::Trayer && QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        m_skipReason = QStringLiteral("trayer is not installed (scripts/install-deps installs it)");
        return;
    }
    // The tray host starts only once the server is up, since it needs m_displayName and
    // hasTrayHost() needs the connection; kill() on failure clears m_display, so isRunning() turns
    // false.
    if (!startServer() || (trayHost == TrayHost::Trayer && !startTrayHost()))
        kill();
}

XvfbSession::~XvfbSession()
{
    kill();
}

bool XvfbSession::startServer()
{
    // -displayfd picks a free display number and writes it once the server accepts clients;
    // -wr gives a plain white root, so whatever programs draw stands out in screenshots.
    const QString screen = QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height());
    // Stderr is kept apart and read only for the error message when no number arrives.
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            screen, QStringLiteral("-wr"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    QByteArray number;
    QDeadlineTimer deadline(startTimeoutMs);
    // Collects stdout in 100 ms waits until a newline arrives, because the number can come in
    // several pieces.
    while (!number.contains('\n') && m_server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_error
            = QStringLiteral("no display number: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }
    // For example the output "1\n" trims to "1" and gives ":1".
    m_displayName = u':' + QString::fromLatin1(number.trimmed());
    // The session's own connection, used by hasTrayHost() and screenshot(); it stays null if
    // connecting fails.
    m_display.reset(XOpenDisplay(m_displayName.toLocal8Bit().constData()));
    if (!m_display) {
        m_error = QStringLiteral("cannot connect to ") + m_displayName;
        return false;
    }
    return true;
}

bool XvfbSession::startTrayHost()
{
    // trayer gets the session environment, so it connects to this display rather than the user's.
    m_trayHost.setProcessEnvironment(environment());
    m_trayHost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_trayHost.setStandardOutputFile(QProcess::nullDevice());
    m_trayHost.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
            QStringLiteral("--transparent"), QStringLiteral("false") });
    // The wait ends early when trayer exits, so hasTrayHost() is asked once more: a trayer that
    // quit without owning the selection counts as a failure.
    if (!waitFor(
            [this] { return hasTrayHost() || m_trayHost.state() == QProcess::NotRunning; }, startTimeoutMs)
        || !hasTrayHost()) {
        m_error = QStringLiteral("trayer did not take the system tray");
        return false;
    }
    return true;
}

QProcessEnvironment XvfbSession::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_displayName);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

bool XvfbSession::hasTrayHost() const
{
    Display *display = static_cast<Display *>(m_display.get());
    if (!display)
        return false;
    // The tray selection is per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0", and an owner of None
    // means no tray host.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
}

QImage XvfbSession::screenshot(QRect area) const
{
    Display *display = static_cast<Display *>(m_display.get());
    // A null area means the whole screen, and any other area is clipped to it: QRect(1000, 700,
    // 100, 100) on 1024x768 becomes 24x68.
    area = area.isNull() ? QRect(QPoint(0, 0), m_screenSize)
                         : area.intersected(QRect(QPoint(0, 0), m_screenSize));
    if (!display || area.isEmpty())
        return {};
    XImage *image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
        static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage copy;
    // Xvfb's 24-bit screens hold 32-bit pixels in the order QImage::Format_RGB32 reads.
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        // copy() detaches the pixels from the XImage buffer before XDestroyImage frees it.
        copy = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
            image->bytes_per_line, QImage::Format_RGB32)
                   .copy();
    }
    XDestroyImage(image);
    return copy;
}

bool XvfbSession::click(int button) const
{
    return runXdotool({ QStringLiteral("click"), QString::number(button) });
}

bool XvfbSession::press(int button) const
{
    return runXdotool({ QStringLiteral("mousedown"), QString::number(button) });
}

bool XvfbSession::release(int button) const
{
    return runXdotool({ QStringLiteral("mouseup"), QString::number(button) });
}

bool XvfbSession::drag(QPoint from, QPoint to, int button) const
{
    const QString number = QString::number(button);
    const auto move = [](QPoint to) {
        return QStringList { QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()) };
    };
    // One xdotool run with chained commands: from (10, 20) to (30, 40) with button 1 gives
    // "mousemove 10 20 mousedown 1 mousemove 30 40 mouseup 1".
    return runXdotool(move(from) + QStringList { QStringLiteral("mousedown"), number } + move(to)
        + QStringList { QStringLiteral("mouseup"), number });
}

bool XvfbSession::runXdotool(const QStringList &arguments) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(10'000) && xdotool.exitStatus() == QProcess::NormalExit
        && xdotool.exitCode() == 0;
}

void XvfbSession::kill()
{
    // Our own connection goes first: Xlib exits the process when its server vanishes under it.
    m_display.reset();
    // The tray host goes before the server it is a client of.
    stop(m_trayHost);
    stop(m_server);
}

QString XvfbSession::unusedDisplay()
{
    for (int number = 990; number > 900; --number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (!QFileInfo::exists(socket) && !QFileInfo::exists(lock))
            return u':' + QString::number(number);
    }
    return QStringLiteral(":999");
}

// Polls every 20 ms on the calling thread without running the event loop; the condition is checked
// before the deadline, so one that is already true returns true even at 0 ms.
bool XvfbSession::waitFor(const std::function<bool()> &condition, int milliseconds) const
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Sends terminate and waits up to 10 s, then kills the process and waits with QProcess's default
// limit of 30 s.
void XvfbSession::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace ondrel::test
