// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xlib.h>

#include <algorithm>

#include "support/StateWait.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"

using ondrel::test::XvfbSession;

namespace {

/// Pixels that are nearly black in `after` and were not in `before`.
int newDarkPixels(const QImage &before, const QImage &after)
{
    // qGray weighs red, green and blue into 0–255, and anything under 40 counts as dark. The loop
    // takes its bounds from `after` alone and reads `before` at the same coordinates, so both
    // images must be at least that size; the callers take both from the same panel rectangle.
    const auto dark = [](QRgb pixel) { return qGray(pixel) < 40; };
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x)
            count += dark(after.pixel(x, y)) && !dark(before.pixel(x, y)) ? 1 : 0;
    }
    // For example, a 50-pixel black disc drawn on white adds 50; a pixel that was already dark in
    // `before` adds nothing.
    return count;
}

/// Where the pixels that newDarkPixels() counts lie, on average.
QPoint newDarkCentre(const QImage &before, const QImage &after)
{
    // This is the same test as in newDarkPixels(); change both together, or the centre is taken
    // over other pixels than the ones counted.
    const auto dark = [](QRgb pixel) { return qGray(pixel) < 40; };
    QPoint sum;
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (dark(after.pixel(x, y)) && !dark(before.pixel(x, y))) {
                sum += QPoint(x, y);
                ++count;
            }
        }
    }
    // QPoint divided by an int rounds each coordinate: new dark pixels at (10,5) and (13,6) sum to
    // (23,11), and (11.5,5.5) becomes (12,6). With no new dark pixel the result is (-1,-1), a
    // point off the screen.
    return count ? sum / count : QPoint(-1, -1);
}

/// The windows under `point` from the root down, as the server finds them for the pointer.
QList<quintptr> windowsUnder(const QString &displayName, QPoint point)
{
    // This opens a separate connection to the Xvfb server named by the caller. If that fails, the
    // empty result makes the caller's QVERIFY on the list fail.
    Display *display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (!display)
        return {};
    // The guard closes the connection on every return, including the early break out of the loop.
    const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
    Window window = DefaultRootWindow(display);
    // The real pointer is moved, and it stays at `point` after the function returns. XSync waits
    // until the server has handled the warp, so the queries below see the new position.
    XWarpPointer(display, None, window, 0, 0, 0, 0, point.x(), point.y());
    XSync(display, False);
    QList<quintptr> chain;
    // Each XQueryPointer names the child of `window` that holds the pointer, so the chain runs
    // from a top-level window down to the deepest one. The 16-level cap only bounds the loop.
    for (int depth = 0; depth < 16; ++depth) {
        Window root = None;
        Window child = None;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned int modifiers = 0;
        // The walk ends when the pointer lies in no child of the current window, or when the query
        // fails, for example because the pointer is on another screen.
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &modifiers)
            || child == None)
            break;
        chain << quintptr(child);
        window = child;
    }
    return chain;
}

} // namespace

class TrayIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLogoShowsInAnXEmbedTray()
    {
        ONDREL_START_XVFB(xvfb, XvfbSession::TrayHost::Trayer);
        // The tray host docks its panel along the top.
        const QRect panel(0, 0, xvfb.screenSize().width(), 40);
        // This baseline is taken before the child starts, so only pixels that turn dark afterwards
        // count as the icon.
        const QImage before = xvfb.screenshot(panel);
        QVERIFY(!before.isNull());

        QProcess child;
        child.setProcessEnvironment(xvfb.environment());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ONDREL_TRAY_ICON_CHILD));
        QVERIFY(child.waitForStarted());
        // QVERIFY returns early on failure, so the guard is what ends the child on every path; it
        // waits up to 30 s for the child to exit.
        const auto stopChild = qScopeGuard([&child] {
            child.terminate();
            child.waitForFinished(30'000);
        });
        // Taken while the child still shows its icon, pass or fail.
        const auto keepScreenshot = qScopeGuard([&xvfb] {
            // With the variable unset or empty, no file is written. The saved region is the
            // right-hand 160×40 pixels of the panel.
            const QString path = qEnvironmentVariable("ONDREL_TRAY_SCREENSHOT");
            if (!path.isEmpty())
                xvfb.screenshot(QRect(xvfb.screenSize().width() - 160, 0, 160, 40)).save(path);
        });

        QByteArray output;
        // Output can arrive in pieces, so the loop reads until a newline is in hand or 30 s pass
        // with no data.
        while (!output.contains('\n') && child.waitForReadyRead(30'000))
            output += child.readAllStandardOutput();
        // This is an exact comparison: any other text before or after the line fails the test.
        QCOMPARE(output, QByteArray("tray available\n"));

        // The logo's disc is black; the white screen and the tray's panel are not.
        QTRY_VERIFY_WITH_TIMEOUT(
            newDarkPixels(before, xvfb.screenshot(panel)) > 100, ondrel::test::kStateWaitMs);
    }

    // The tray embeds the icon's window into its own; the window is still ours, so a click on
    // the icon is no click in another application.
    void theEmbeddedIconIsAnOwnWindow()
    {
        ONDREL_START_XVFB(xvfb, XvfbSession::TrayHost::Trayer);
        const QRect panel(0, 0, xvfb.screenSize().width(), 40);
        const QImage before = xvfb.screenshot(panel);
        QProcess child;
        child.setProcessEnvironment(xvfb.environment());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ONDREL_TRAY_ICON_CHILD));
        QVERIFY(child.waitForStarted());
        const auto stopChild = qScopeGuard([&child] {
            child.terminate();
            child.waitForFinished(30'000);
        });
        // The lambda waits until a whole line is buffered or 30 s pass with nothing new. It
        // returns what readLine() gives then, which is empty if nothing came.
        const auto readLine = [&child] {
            while (!child.canReadLine() && child.waitForReadyRead(30'000)) { }
            return child.readLine().trimmed();
        };
        QCOMPARE(readLine(), QByteArray("tray available"));
        QTRY_VERIFY_WITH_TIMEOUT(
            newDarkPixels(before, xvfb.screenshot(panel)) > 100, ondrel::test::kStateWaitMs);
        // A fresh screenshot taken after the icon has appeared gives the point to probe with the
        // pointer.
        const QPoint icon = newDarkCentre(before, xvfb.screenshot(panel));

        // The child answers with "own windows:" followed by decimal window ids separated by
        // spaces.
        child.write("own windows?\n");
        const QByteArray answer = readLine();
        QVERIFY2(answer.startsWith("own windows:"), answer.constData());
        QList<quintptr> own;
        // Splitting on single spaces yields empty pieces around the colon and between doubled
        // spaces; these are skipped. A piece that is not a number becomes 0.
        for (const QByteArray &id : answer.mid(answer.indexOf(':') + 1).split(' ')) {
            if (!id.isEmpty())
                own << id.toULongLong();
        }
        const QList<quintptr> underIcon = windowsUnder(xvfb.displayName(), icon);
        QVERIFY(!underIcon.isEmpty());
        // Windows of the tray above the icon are allowed in the chain. The test passes as soon as
        // any window under the point is one the child reported.
        const bool found = std::any_of(
            underIcon.begin(), underIcon.end(), [&own](quintptr window) { return own.contains(window); });
        QVERIFY2(found, answer.constData());
    }
};

ONDREL_TEST(TrayIconTest)
#include "tst_TrayIcon.moc"
