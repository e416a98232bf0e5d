// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "app/AppDelegate.h"
#include "app/MenuBarExtra.h"
#include "app/SymbolIcons.h"
#include "config/Settings.h"

namespace ondrel {

class Agent;
class LogWrapper;
class MenuBarContentView;

/**
 * The application object: over the one Agent, it starts that Agent first, then builds the
 * tray icon with its menu and the status window group ("mainwindow"), and once the event
 * loop runs, the launch sequence of its AppDelegate (exactly once). While no tray icon is
 * shown, the status window stands in for it and carries the menu's commands; headless,
 * there is neither. Closing the status window never ends the process; a terminate request
 * ends it at once.
 */
class OndrelAgentApp : public QObject
{
    Q_OBJECT

public:
    using WindowFactory = std::function<QWidget *(Agent &, const SymbolIcons &, const Settings &)>;

    struct Environment
    {
        AppDelegate::Services launch;
        Settings settings;
        /// A new status window, owned by the caller.
        WindowFactory createStatusWindow;
        MenuBarExtra::TrayCheck trayAvailable = MenuBarExtra::defaultTrayCheck();
        /// Also how often the tray is looked at while the status window is open without its commands.
        std::chrono::milliseconds trayRetryInterval = MenuBarExtra::defaultRetryInterval;
        /// Ends the process with a status; returns only in tests.
        std::function<void(int status)> exit;
        /// No display at all: no tray icon, no window, and no tray looked for.
        bool headless = false;

        /// The production partners around `crashReporter` (which outlives the application).
        static Environment production(CrashReporter &crashReporter, Settings settings, bool headless);
    };

    /// The application's process identity, set before the application object exists, so
    /// that its data folder is "$XDG_DATA_HOME/ondrel-agent" like the crash records'.
    static void setProcessIdentity();

    /// Starts `agent` (which outlives this object) at once; the rest follows.
    OndrelAgentApp(Agent &agent, Environment environment, QObject *parent = nullptr);
    ~OndrelAgentApp() override;

    Agent &agent() const { return m_agent; }
    AppDelegate &appDelegate() const { return *m_appDelegate; }
    MenuBarContentView &menuContent() const { return *m_menuContent; }
    MenuBarExtra &menuBarExtra() const { return *m_menuBarExtra; }
    /// Created on first use, with the views' log handle.
    LogWrapper &logwrapper();

    bool windowVisible() const { return m_windowVisible; }
    /// The status window while one is open; null otherwise.
    QWidget *statusWindow() const { return m_statusWindow; }

    /// Shows the status window as Show window does (another start asks for it so); headless,
    /// there is none to show.
    void showStatusWindow();

    /// A terminate request from any source: answered "now", so the process ends here.
    void terminate();

private:
    void buildScenes();
    void openWindow(const QString &identifier);
    void activate();
    void addCommandBar(QWidget &window);
    void followTray();

    Agent &m_agent;
    Environment m_environment;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<LogWrapper> m_logwrapper;
    bool m_windowVisible = false;
    SymbolIcons m_icons;
    std::unique_ptr<MenuBarContentView> m_menuContent;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    QPointer<QWidget> m_statusWindow;
    QPointer<QWidget> m_commandBar;
    /// Runs while the window is open and the icon carries the commands: a tray that goes away
    /// hands them to the window.
    QTimer m_trayWatch;
};

} // namespace ondrel
