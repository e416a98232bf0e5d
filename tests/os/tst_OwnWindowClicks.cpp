// SPDX-License-Identifier: MIT
#include <QPoint>
#include <QRect>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>

#include <memory>

#include "os/desktop/XInputActivitySource.h"
#include "support/LogCapture.h"
#include "support/StateWait.h"
#include "support/TestLog.h"
#include "support/TestRegistry.h"
#include "support/XvfbSession.h"

using namespace ondrel;
using ondrel::test::testLog;

namespace {

/// Our windows as the test laid them out; counts how often their display was lost.
class FixedOwnWindows final : public OwnWindows
{
public:
    explicit FixedOwnWindows(QList<quintptr> ids)
        : m_ids(std::move(ids))
    { }

    QList<quintptr> windowIds() const override { return m_ids; }
    void displayLost() const override { ++m_displayLost; }

    int displayLostCount() const { return m_displayLost; }

private:
    QList<quintptr> m_ids;
    mutable int m_displayLost = 0;
};

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

/// Windows of our own and of others on the test's server, laid out as a desktop would hold
/// them: a window manager's frame around our top-level, a popup menu, a tray with our icon.
class Desktop
{
public:
    explicit Desktop(const QString &displayName)
        : m_display(XOpenDisplay(displayName.toLocal8Bit().constData()))
    {
        if (!m_display)
            return;
        const Window root = DefaultRootWindow(m_display.get());
        const Window frame = window(root, QRect(100, 100, 300, 200));
        m_own << window(frame, QRect(10, 30, 280, 160)); // spans (110, 130) to (390, 290)
        window(m_own.constFirst(), QRect(20, 20, 60, 40)); // spans (130, 150) to (190, 190)
        m_own << window(root, QRect(500, 100, 120, 160), true);
        window(root, QRect(350, 250, 100, 100)); // stacked above our top-level's corner
        window(root, QRect(700, 100, 150, 150));
        const Window tray = window(root, QRect(100, 400, 300, 40));
        const Window socket = window(tray, QRect(200, 5, 30, 30));
        m_own << window(socket, QRect(0, 0, 30, 30)); // spans (300, 405) to (330, 435)
        XSync(m_display.get(), False);
    }

    bool isReady() const { return m_display != nullptr; }
    QList<quintptr> ownWindows() const { return m_own; }

    void movePointer(QPoint to) const
    {
        XWarpPointer(m_display.get(), None, DefaultRootWindow(m_display.get()), 0, 0, 0, 0, to.x(), to.y());
        XSync(m_display.get(), False);
    }

private:
    Window window(Window parent, QRect area, bool overrideRedirect = false) const
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = overrideRedirect ? True : False;
        const Window made = XCreateWindow(m_display.get(), parent, area.x(), area.y(),
            static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(m_display.get(), made);
        return made;
    }

    std::unique_ptr<Display, DisplayCloser> m_display;
    QList<quintptr> m_own;
};

const QPoint bareRoot(900, 600);

} // namespace

class OwnWindowClicksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // One server and one desktop for the class: starting a server takes a good second.
        m_server = std::make_unique<test::XvfbSession>();
        if (m_server->isRunning())
            m_desktop = std::make_unique<Desktop>(m_server->displayName());
    }

    void cleanupTestCase()
    {
        m_desktop.reset();
        m_server.reset();
    }

    void clicksInOwnWindowsDoNotCount_data()
    {
        QTest::addColumn<QPoint>("restAt"); // where the pointer is when watching begins
        QTest::addColumn<QPoint>("pressAt");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<bool>("counts");
        const auto click = [](const char *name, QPoint at, bool counts) {
            QTest::newRow(name) << bareRoot << at << at << counts;
        };
        click("own top-level in a window manager's frame", QPoint(310, 230), false);
        click("child window of own top-level", QPoint(150, 165), false);
        click("own popup menu", QPoint(550, 150), false);
        click("own icon in a foreign tray", QPoint(315, 420), false);
        click("foreign window over own top-level", QPoint(370, 270), true);
        click("foreign tray beside own icon", QPoint(150, 420), true);
        click("foreign window", QPoint(750, 150), true);
        click("bare root", bareRoot, true);
        // Dragged faster than the press is handled: the press decides, as the server delivers
        // the release where the press went.
        QTest::newRow("pressed in own window, released beside it")
            << bareRoot << QPoint(550, 150) << bareRoot << false;
        QTest::newRow("pressed in own child window, released on a foreign one")
            << bareRoot << QPoint(150, 165) << QPoint(750, 150) << false;
        QTest::newRow("pressed beside own window, released in it")
            << bareRoot << bareRoot << QPoint(550, 150) << true;
        QTest::newRow("pressed in a foreign window, released in own top-level")
            << bareRoot << QPoint(750, 150) << QPoint(310, 230) << true;
        // The pointer has not crossed the window since watching began.
        QTest::newRow("resting in own window, dragged out")
            << QPoint(550, 150) << QPoint(550, 150) << bareRoot << false;
        QTest::newRow("resting beside own window, dragged in")
            << QPoint(750, 150) << QPoint(750, 150) << QPoint(550, 150) << true;
    }

    void clicksInOwnWindowsDoNotCount()
    {
        QFETCH(QPoint, restAt);
        QFETCH(QPoint, pressAt);
        QFETCH(QPoint, releaseAt);
        QFETCH(bool, counts);
        const test::XvfbSession &server = *m_server;
        ONDREL_REQUIRE_XVFB(server);
        QVERIFY(m_desktop->isReady());

        m_desktop->movePointer(restAt);
        const auto own = std::make_shared<FixedOwnWindows>(m_desktop->ownWindows());
        XInputActivitySource source(testLog(QStringLiteral("LockMonitor")), server.displayName(), own);
        const QSignalSpy activity(&source, &UserActivitySource::activity);
        QVERIFY(source.start());
        // One go, while this test's loop does not turn: the source handles the press late.
        QVERIFY(server.drag(pressAt, releaseAt, 1));
        QVERIFY(
            server.drag(bareRoot, bareRoot, 1)); // the server handles clicks in order: this one comes last
        const int expected = counts ? 2 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(activity.size() >= expected, test::kStateWaitMs);
        QTest::qWait(50);
        QCOMPARE(activity.size(), expected);
    }

    // The display our windows are on is gone: theirs to answer (the agent ends), then the
    // source goes quiet.
    void aLostDisplayIsHandedToOwnWindows()
    {
        const test::LogCapture capture;
        ONDREL_START_XVFB(server);
        const auto own = std::make_shared<FixedOwnWindows>(QList<quintptr>());
        XInputActivitySource source(testLog(QStringLiteral("LockMonitor")), server.displayName(), own);
        QVERIFY(source.start());
        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(own->displayLostCount(), 1, test::kStateWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            capture.messages(QStringLiteral("LockMonitor"), QtCriticalMsg).size(), 1, test::kStateWaitMs);
        QCOMPARE(own->displayLostCount(), 1);
    }

private:
    std::unique_ptr<test::XvfbSession> m_server;
    std::unique_ptr<Desktop> m_desktop;
};

ONDREL_TEST(OwnWindowClicksTest)

#include "tst_OwnWindowClicks.moc"
