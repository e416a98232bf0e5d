// SPDX-License-Identifier: MIT
#include "app/OndrelAgentApp.h"

#include <QApplication>
#include <QTimer>

#include "BuildInfo.h"
#include "agent/Agent.h"
#include "app/AppResources.h"
#include "app/BundledImages.h"
#include "app/MenuBarContentView.h"
#include "app/StatusWindowFactory.h"
#include "logging/LogWrapper.h"
#include "os/ExitImmediately.h"

namespace ondrel {

OndrelAgentApp::Environment OndrelAgentApp::Environment::production(
    CrashReporter &crashReporter, Settings settings)
{
    return {
        AppDelegate::Services::production(crashReporter),
        std::move(settings),
        &ondrel::createStatusWindow,
        MenuBarExtra::defaultTrayCheck(),
        MenuBarExtra::defaultRetryInterval,
        [](int status) { exitImmediately(status); },
    };
}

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
    Q_ASSERT(m_environment.createStatusWindow && m_environment.exit);
    // The agent lives in the tray: its windows come and go.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_windowVisible = false;
    m_agent.start();

    registerAppResources();
    buildScenes();
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, m_appDelegate.get(), &AppDelegate::applicationDidFinishLaunching);
}

OndrelAgentApp::~OndrelAgentApp()
{
    delete m_statusWindow.data();
}

LogWrapper &OndrelAgentApp::logwrapper()
{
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
    m_menuContent = std::make_unique<MenuBarContentView>(
        m_agent, logwrapper(), m_windowVisible, std::move(actions), m_icons, m_environment.settings);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(BundledImages().image(BundledImages::logoName),
        *m_menuContent->menu(), m_environment.trayAvailable, m_environment.trayRetryInterval);
    if (!m_menuBarExtra->show())
        openStatusWindowWithoutTray();
}

void OndrelAgentApp::openStatusWindowWithoutTray()
{
    // The window's menu-free stand-in for the tray: the same path as Show window.
    m_menuContent->showWindow();
}

void OndrelAgentApp::openWindow(const QString &identifier)
{
    if (identifier != u"mainwindow")
        return;
    QWidget *window = m_environment.createStatusWindow(m_agent, m_icons, m_environment.settings);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Its content disappears with it.
    connect(window, &QObject::destroyed, this, [this] { m_windowVisible = false; });
    m_statusWindow = window;
    window->show();
}

void OndrelAgentApp::activate()
{
    if (!m_statusWindow)
        return;
    m_statusWindow->raise();
    m_statusWindow->activateWindow();
}

void OndrelAgentApp::terminate()
{
    if (m_appDelegate->applicationShouldTerminate() == AppDelegate::TerminateReply::Now)
        m_environment.exit(0);
}

} // namespace ondrel
