// SPDX-License-Identifier: MIT
#include "app/OndrelAgentApp.h"

#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>

#include "BuildInfo.h"
#include "agent/Agent.h"
#include "app/AppResources.h"
#include "app/BundledImages.h"
#include "app/MenuBarContentView.h"
#include "app/StatusWindowFactory.h"
#include "logging/LogWrapper.h"
#include "os/log/SystemLog.h"
#include "os/process/ExitImmediately.h"

namespace ondrel {

// Uses the delegate's production services and the tray's default check and interval, and ends the
// process through exitImmediately().
OndrelAgentApp::Environment OndrelAgentApp::Environment::production(
    CrashReporter &crashReporter, Settings settings, bool headless)
{
    return {
        AppDelegate::Services::production(crashReporter),
        std::move(settings),
        &ondrel::createStatusWindow,
        MenuBarExtra::defaultTrayCheck(),
        MenuBarExtra::defaultRetryInterval,
        [](int status) { exitImmediately(status); },
        headless,
    };
}

// Must run before the application object is created.
void OndrelAgentApp::setProcessIdentity()
{
    // AppDataLocation is "<data home>/<organisation>/<application>": no organisation folder.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("ondrel-agent"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(BuildInfo::applicationName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(BuildInfo::bundleIdentifier));
}

OndrelAgentApp::OndrelAgentApp(Agent &agent, Environment environment, QObject *parent)
    : QObject(parent)
    , m_agent(agent)
    , m_environment(std::move(environment))
    , m_appDelegate(std::make_unique<AppDelegate>(m_environment.launch))
{
    // Both are called without a check: createStatusWindow by openWindow() and exit by terminate().
    Q_ASSERT(m_environment.createStatusWindow && m_environment.exit);
    // The agent lives in the tray: its windows come and go.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The menu view holds a reference to this flag, so it must be set before buildScenes() builds
    // that view.
    m_windowVisible = false;
    // The agent starts before buildScenes(), because the menu's first rebuild reads the agent's
    // user name and fingerprint.
    m_agent.start();

    // The resources are registered before buildScenes() loads the tray logo from them.
    registerAppResources();
    buildScenes();
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, m_appDelegate.get(), &AppDelegate::applicationDidFinishLaunching);
}

OndrelAgentApp::~OndrelAgentApp()
{
    // The factory's window has no owner. data() is null once the window has closed and deleted
    // itself, and deleting null does nothing.
    delete m_statusWindow.data();
}

LogWrapper &OndrelAgentApp::logwrapper()
{
    // Created on first use, which is buildScenes() handing it to the menu view.
    if (!m_logwrapper)
        m_logwrapper = std::make_unique<LogWrapper>(LogWrapper::viewLog());
    return *m_logwrapper;
}

void OndrelAgentApp::buildScenes()
{
    MenuBarContentView::WindowActions actions {
        [this](const QString &identifier) { openWindow(identifier); },
        [this] { activate(); },
        [this] { terminate(); },
    };
    // The view comes before the extra, which keeps a reference to the view's menu; the members are
    // declared in that order, so the menu is destroyed after the extra.
    m_menuContent = std::make_unique<MenuBarContentView>(
        m_agent, logwrapper(), m_windowVisible, std::move(actions), m_icons, m_environment.settings);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(BundledImages().image(BundledImages::logoName),
        *m_menuContent->menu(), m_environment.trayAvailable, m_environment.trayRetryInterval);
    connect(m_menuBarExtra.get(), &MenuBarExtra::trayAppeared, this, [this] {
        // When the icon appears, the window's command bar is removed. followTray() then sees the
        // icon shown, adds no new bar and starts the tray watch.
        delete m_commandBar.data();
        followTray();
    });
    // When the tray is lost, followTray() gives the open window a command bar and stops the watch.
    connect(m_menuBarExtra.get(), &MenuBarExtra::trayLost, this, &OndrelAgentApp::followTray);
    m_trayWatch.setInterval(m_environment.trayRetryInterval);
    // Each tick checks whether the tray is still there; a lost tray reaches followTray() through
    // trayLost().
    connect(&m_trayWatch, &QTimer::timeout, m_menuBarExtra.get(), &MenuBarExtra::confirmTray);
    // Headless, show() is never called, so no icon appears and no retry timer runs.
    if (m_environment.headless)
        return;
    // Without a tray the window stands in for it at once.
    if (!m_menuBarExtra->show())
        showStatusWindow();
}

void OndrelAgentApp::showStatusWindow()
{
    if (m_environment.headless) {
        SystemLog::agent(QStringLiteral("Process"))
            .info(
                QStringLiteral("Asked to show the status window: running without a display, there is none"));
        return;
    }
    // Asked for by a second start: maybe because the tray that held the icon went away.
    m_menuBarExtra->confirmTray();
    m_menuContent->showWindow();
}

void OndrelAgentApp::openWindow(const QString &identifier)
{
    // Only the "mainwindow" group exists; any other identifier is ignored.
    if (identifier != u"mainwindow")
        return;
    QWidget *window = m_environment.createStatusWindow(m_agent, m_icons, m_environment.settings);
    // Closing the window deletes it. The QPointer then becomes null and the lambda below clears
    // the flag and stops the watch.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Its content disappears with it.
    connect(window, &QObject::destroyed, this, [this] {
        m_windowVisible = false;
        m_trayWatch.stop();
    });
    m_statusWindow = window;
    // The command bar is added, when needed, before the window is first shown.
    followTray();
    window->show();
}

void OndrelAgentApp::addCommandBar(QWidget &window)
{
    QLayout *layout = window.layout();
    // A window without a layout gets no bar; m_commandBar stays null, so later calls to
    // followTray() try again.
    if (!layout)
        return;
    // The tray menu's own actions: the same handlers, and their shortcuts work in the window.
    auto *bar = new QMenuBar(&window);
    // In the window itself, never moved to a desktop's global menu.
    bar->setNativeMenuBar(false);
    bar->addActions(m_menuContent->windowCommands());
    layout->setMenuBar(bar);
    m_commandBar = bar;
}

void OndrelAgentApp::followTray()
{
    if (!m_statusWindow)
        return;
    // Icon shown: start the watch and leave any bar in place. Icon not shown: add a bar if there
    // is none and stop the watch.
    const bool iconShown = m_menuBarExtra->isShown();
    if (!iconShown && !m_commandBar)
        addCommandBar(*m_statusWindow);
    if (iconShown)
        m_trayWatch.start();
    else
        m_trayWatch.stop();
}

void OndrelAgentApp::activate()
{
    if (!m_statusWindow)
        return;
    // Only the minimized bit is cleared, so a maximized or full-screen state is kept.
    m_statusWindow->setWindowState(m_statusWindow->windowState() & ~Qt::WindowMinimized);
    m_statusWindow->raise();
    m_statusWindow->activateWindow();
}

void OndrelAgentApp::terminate()
{
    // Now is the only reply, so exit(0) is always reached; only the exit function used in tests
    // returns.
    if (m_appDelegate->applicationShouldTerminate() == AppDelegate::TerminateReply::Now)
        m_environment.exit(0);
}

} // namespace ondrel
