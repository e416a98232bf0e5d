// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include "MenuFixture.h"
#include "VisibleTexts.h"
#include "app/MenuBarContentView.h"
#include "app/OndrelAgentApp.h"
#include "app/StatusWindowFactory.h"
#include "app/views/StatusWindow.h"
#include "os/crash/CrashHandler.h"
#include "platform/FingerprintFileClient.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

/// The application over an AgentFixture's Agent, with a tray that is there or not.
struct AppHarness
{
    // Held in a shared pointer, so the tray check in environment() keeps reading the flag that the
    // test changes later.
    explicit AppHarness(bool trayAvailable = true)
        : trayAvailable(std::make_shared<bool>(trayAvailable))
    { }

    // Builds a new environment for each call. headless is read here, so it must be set before
    // create().
    OndrelAgentApp::Environment environment()
    {
        AppDelegate::Services launch;
        launch.crashReporter = &f.recordingReporter;
        launch.bundleIdentifier = u"app.ondrel.ondrelagent"_s;
        launch.machineInfo = std::make_shared<test::FakeMachineInfo>(f.machineInfo);
        // Records whether the Agent was already monitoring when the launch sequence reached key
        // loading, then reports that no key pair exists.
        launch.loadKeyPair = [this](const QString &) -> std::optional<KeyPair> {
            events << u"launch, Agent monitoring %1"_s.arg(f.agent->isMonitoring());
            return std::nullopt;
        };
        // Hands back an empty key pair at once.
        launch.generateKeyPair = [](QString) -> QCoro::Task<KeyPair> { co_return KeyPair {}; };
        // Registering as a login item does nothing, and the status always reads Enabled.
        launch.loginItem = { [] {}, [] { return LoginItem::Status::Enabled; } };
        // The lambda keeps its own copy of the pointer and reads the current value each time the
        // tray is checked.
        const std::shared_ptr<bool> tray = trayAvailable;
        OndrelAgentApp::Environment environment {
            launch,
            Settings(UserDefaults(f.environment.defaultsPath()),
                ManagedConfiguration({ f.environment.systemConfigDir() })),
            [this](Agent &agent, const SymbolIcons &icons, const Settings &settings) {
                ++windowsMade;
                windowAgent = &agent;
                return createStatusWindow(agent, icons, settings);
            },
            [tray] { return *tray; },
            std::chrono::milliseconds(10),
            [this](int status) {
                events << u"exit %1, Agent monitoring %2"_s.arg(status).arg(f.agent->isMonitoring());
            },
        };
        environment.headless = headless;
        return environment;
    }

    void create()
    {
        app = std::make_unique<OndrelAgentApp>(*f.agent, environment());
        // Lets the queued launch work run before the test checks anything.
        f.settle();
    }

    // Declared before app, which is destroyed first because members are destroyed in reverse
    // order; the app holds the fixture's Agent.
    test::AgentFixture f;
    std::shared_ptr<bool> trayAvailable;
    bool headless = false;
    QStringList events;
    int windowsMade = 0;
    const Agent *windowAgent = nullptr;
    std::unique_ptr<OndrelAgentApp> app;
};

} // namespace

class OndrelAgentAppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The Agent runs before anything else; the launch sequence follows once the loop runs, once.
    void launch()
    {
        AppHarness h;
        // Built directly and not through create(), so nothing settles and the state before the
        // loop runs can be checked.
        h.app = std::make_unique<OndrelAgentApp>(*h.f.agent, h.environment());
        QVERIFY(h.f.agent->isMonitoring());
        // The spy is attached before the event loop runs, so the single launchFinished is not
        // missed.
        QSignalSpy launched(&h.app->appDelegate(), &AppDelegate::launchFinished);
        // The launch sequence waits for the loop, so nothing has run yet.
        QVERIFY(h.events.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(launched.size(), 1, test::kStateWaitMs);
        h.f.settle();
        // Key loading ran once, with the Agent already monitoring.
        QCOMPARE(h.events, QStringList { u"launch, Agent monitoring 1"_s });
        QCOMPARE(h.f.recordingReporter.startCount(), 1);
        // Closing the last window must not end the application.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QCOMPARE(h.app->menuBarExtra().trayIcon().contextMenu(), h.app->menuContent().menu());
        QVERIFY(h.app->menuBarExtra().isShown());
        // With a tray available, no window opens at launch.
        QVERIFY(!h.app->statusWindow());
    }

    // The window shows the running Agent, the menu's; closing it ends it and clears the flag.
    void showWindowTwiceThenAfterClose()
    {
        AppHarness h;
        h.create();
        QVERIFY(!h.app->windowVisible());
        h.app->menuContent().showWindow();
        // The second call finds the window open and makes no new one.
        h.app->menuContent().showWindow();
        QCOMPARE(h.windowsMade, 1);
        QVERIFY(h.app->windowVisible());
        QPointer<QWidget> first = h.app->statusWindow();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->objectName(), u"mainwindow"_s);
        QCOMPARE(first->windowTitle(), u"Ondrel Agent"_s);
        QVERIFY(qobject_cast<StatusWindow *>(first.data()));
        // The existing window is brought back without making a new one.
        QVERIFY(!first->findChild<QMenuBar *>()); // the tray icon carries the commands
        QCOMPARE(h.windowAgent, h.f.agent.get());
        QVERIFY(test::visibleTexts(first).contains(u"Agent ID"_s));

        // Asked again while minimised, the same window comes back.
        first->setWindowState(first->windowState() | Qt::WindowMinimized);
        QVERIFY(first->isMinimized());
        h.app->menuContent().showWindow();
        QCOMPARE(h.windowsMade, 1);
        QVERIFY(!first->isMinimized());

        QVERIFY(first->close());
        // The QPointer becomes null only when the window is deleted, so closing it destroys it.
        QTRY_VERIFY_WITH_TIMEOUT(!first, test::kStateWaitMs);
        QVERIFY(!h.app->windowVisible());
        h.app->menuContent().showWindow();
        // With the flag cleared, the next request builds a new window.
        QCOMPARE(h.windowsMade, 2);
        QVERIFY(h.app->statusWindow() && h.app->statusWindow()->isVisible());
    }

    void quitStopsTheAgentFirst()
    {
        AppHarness h;
        h.create();
        // Set after create(): the menu reads the setting when it opens, so Quit appears.
        test::addManaged(h.f.environment, { { u"allowQuit"_s, true } });
        // Clears the launch entries so that only what Quit causes is left.
        h.events.clear();
        QMenu &menu = *h.app->menuContent().menu();
        menu.popup(QPoint(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), test::kStateWaitMs);
        QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
        // Status 0, with the Agent no longer monitoring when exit runs.
        QCOMPARE(h.events, QStringList { u"exit 0, Agent monitoring 0"_s });
    }

    // No tray: one warning, the window stands in at once, and the icon shows once a tray appears.
    void withoutTray()
    {
        AppHarness h(false);
        h.create();
        // Exactly one warning about the missing tray.
        QCOMPARE(h.f.log.messages(u"MenuBarExtra"_s, QtWarningMsg).size(), 1);
        // With no tray, the window opens at once so the app stays reachable.
        QVERIFY(h.app->windowVisible());
        QVERIFY(h.app->statusWindow() && h.app->statusWindow()->isVisible());
        QVERIFY(!h.app->menuBarExtra().isShown());
        QVERIFY(h.app->menuBarExtra().isWaitingForTray());

        QSignalSpy appeared(&h.app->menuBarExtra(), &MenuBarExtra::trayAppeared);
        *h.trayAvailable = true;
        QTRY_VERIFY_WITH_TIMEOUT(h.app->menuBarExtra().isShown(), test::kStateWaitMs);
        QCOMPARE(appeared.size(), 1);
        QVERIFY(!h.app->menuBarExtra().isWaitingForTray());
        // Waiting and then finding the tray adds no further warnings.
        QCOMPARE(h.f.log.messages(u"MenuBarExtra"_s, QtWarningMsg).size(), 1);
        // The window already open is kept; no second one is made.
        QCOMPARE(h.windowsMade, 1);
    }

    void withoutTrayTheWindowCarriesTheCommands_data()
    {
        QTest::addColumn<bool>("allowQuit");
        QTest::newRow("Quit not allowed") << false;
        QTest::newRow("Quit allowed") << true;
    }

    // The tray menu's own Refresh and Quit, with their shortcuts, until the icon shows.
    void withoutTrayTheWindowCarriesTheCommands()
    {
        QFETCH(bool, allowQuit);
        AppHarness h(false);
        // Set before create(), so the window's bar can show Quit from the start.
        test::addManaged(h.f.environment, { { u"allowQuit"_s, allowQuit } });
        h.create();
        QPointer<QWidget> window = h.app->statusWindow();
        QVERIFY(window);
        const QPointer<QMenuBar> bar = window->findChild<QMenuBar *>();
        QVERIFY(bar && bar->isVisible());
        QStringList shown;
        // The bar holds the tray menu's own QAction objects, not copies. Only those that are
        // visible are listed: Refresh, and Quit when allowed.
        for (QAction *action : bar->actions()) {
            QVERIFY(h.app->menuContent().menu()->actions().contains(action));
            if (action->isVisible())
                shown << action->text();
        }
        QStringList expected { u"Refresh"_s };
        if (allowQuit)
            expected << u"Quit Ondrel Agent"_s;
        QCOMPARE(shown, expected);

        // Shortcuts reach only an active window, so the key clicks wait for it.
        QVERIFY(QTest::qWaitForWindowActive(window));
        const int snapshotsAsked = h.f.snapshotRequests();
        // Ctrl+R in the window asks for exactly one more snapshot.
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(h.f.snapshotRequests(), snapshotsAsked + 1);
        h.events.clear();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(h.events, allowQuit ? QStringList { u"exit 0, Agent monitoring 0"_s } : QStringList());

        *h.trayAvailable = true;
        // Once the tray appears, the bar is deleted, which nulls the QPointer, while the window
        // stays open.
        QTRY_VERIFY_WITH_TIMEOUT(!bar, test::kStateWaitMs);
        QVERIFY(window && window->isVisible());
    }

    void aTrayThatGoesAwayHandsTheWindowTheCommands_data()
    {
        QTest::addColumn<bool>("windowOpen");
        QTest::newRow("window closed: a second start opens it") << false;
        QTest::newRow("window open: it takes them") << true;
    }

    // The tray host ended for good: the window carries Refresh and Quit, as at a start without
    // a tray, until a tray appears again.
    void aTrayThatGoesAwayHandsTheWindowTheCommands()
    {
        QFETCH(bool, windowOpen);
        AppHarness h;
        h.create();
        QVERIFY(h.app->menuBarExtra().isShown());
        if (windowOpen) {
            h.app->menuContent().showWindow();
            // While the tray is shown, the open window has no bar.
            QVERIFY(!h.app->statusWindow()->findChild<QMenuBar *>());
        }

        *h.trayAvailable = false;
        if (windowOpen) {
            // A widget added to a shown window is shown on the next turn of the loop.
            QTRY_VERIFY_WITH_TIMEOUT(h.app->statusWindow()->findChild<QMenuBar *>()
                    && h.app->statusWindow()->findChild<QMenuBar *>()->isVisible(),
                test::kStateWaitMs);
        } else
            h.app->showStatusWindow();
        QPointer<QWidget> window = h.app->statusWindow();
        QVERIFY(window && window->isVisible());
        // Either way, only one window is ever made.
        QCOMPARE(h.windowsMade, 1);
        const QPointer<QMenuBar> bar = window->findChild<QMenuBar *>();
        QVERIFY(bar && bar->isVisible());
        // Index 3 of the tray menu is Refresh.
        QVERIFY(bar->actions().contains(h.app->menuContent().menu()->actions().at(3))); // Refresh
        QVERIFY(!h.app->menuBarExtra().isShown());
        QVERIFY(h.app->menuBarExtra().isWaitingForTray());
        h.app->showStatusWindow(); // asked again: one bar, one line
        QCOMPARE(window->findChildren<QMenuBar *>().size(), 1);
        // Losing the tray warns once, even after repeated requests.
        QCOMPARE(h.f.log.messages(u"MenuBarExtra"_s, QtWarningMsg).size(), 1);

        *h.trayAvailable = true;
        // With the tray back, the bar is removed and the window stays open.
        QTRY_VERIFY_WITH_TIMEOUT(!bar, test::kStateWaitMs);
        QVERIFY(h.app->menuBarExtra().isShown());
        QVERIFY(window && window->isVisible());
        // Gone again: the window takes them again.
        *h.trayAvailable = false;
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QMenuBar *>(), test::kStateWaitMs);
        // Losing the tray a second time adds a single bar again.
        QCOMPARE(window->findChildren<QMenuBar *>().size(), 1);
    }

    // No display at all: no window, no icon, no tray looked for, and a second start's request
    // shows nothing.
    void headless()
    {
        AppHarness h(false);
        // Set before create(), which reads it when building the environment.
        h.headless = true;
        h.create();
        QVERIFY(!h.app->statusWindow());
        QVERIFY(!h.app->menuBarExtra().isShown());
        QVERIFY(!h.app->menuBarExtra().isWaitingForTray());
        // With no display, the request is only logged; no window is made.
        h.app->showStatusWindow();
        QCOMPARE(h.windowsMade, 0);
        QVERIFY(!h.app->windowVisible());
        // A headless start never looks for a tray, so there is no tray warning.
        QVERIFY(h.f.log.messages(u"MenuBarExtra"_s, QtWarningMsg).isEmpty());
        QCOMPARE(h.f.log.messages(u"Process"_s, QtInfoMsg),
            QStringList { u"Asked to show the status window: running without a display, there is none"_s });
    }

    // The fingerprint file's copy and the crash records share one data folder.
    void oneDataFolder()
    {
        // setProcessIdentity changes the application and organisation names for the whole process.
        // They are saved here and put back below so later tests see the old values.
        const QString name = QCoreApplication::applicationName();
        const QString organisation = QCoreApplication::organizationName();
        OndrelAgentApp::setProcessIdentity();
        // Read while the process identity is set, the same as the two default folders.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString folder = FingerprintFileClient::defaultDirectory();
        const QString crashes = CrashHandler::defaultDirectory();
        QCoreApplication::setApplicationName(name);
        QCoreApplication::setOrganizationName(organisation);
        // The fingerprint copy sits in "ondrel-agent" directly under the generic data location.
        QCOMPARE(folder, data + u"/ondrel-agent"_s);
        // Crash records go to a subfolder of that same folder.
        QCOMPARE(crashes, folder + u"/crash-reports"_s);
    }
};

ONDREL_TEST(OndrelAgentAppTest)
#include "tst_OndrelAgentApp.moc"
