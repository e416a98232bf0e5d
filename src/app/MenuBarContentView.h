// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "config/Settings.h"

class QAction;
class QMenu;

namespace ondrel {

class Agent;
class LogWrapper;
class SymbolIcons;

/**
 * The tray menu: the user, the current location, Show window, Refresh, Quit (only when the
 * organisation allows it) and the version. The location follows the Agent's match; the
 * settings are read again each time the menu opens. Names from outside are shown as they
 * are: no mnemonic, no markup, on one line, cut off with an ellipsis where overlong.
 */
class MenuBarContentView : public QObject
{
    Q_OBJECT

public:
    /// What the commands do beyond the Agent.
    struct WindowActions
    {
        /// Opens a new window of the group with this identifier.
        std::function<void(const QString &identifier)> openWindow;
        /// Brings the application's windows to the front.
        std::function<void()> activate;
        /// Asks the application to end.
        std::function<void()> terminate;
    };

    /// `windowVisible` is the application's flag (a binding): true while the status window
    /// that Show window opened is open. Everything given must outlive the view.
    MenuBarContentView(Agent &agent, LogWrapper &logger, bool &windowVisible, WindowActions actions,
        const SymbolIcons &icons, Settings settings, QObject *parent = nullptr);
    ~MenuBarContentView() override;

    QMenu *menu() const { return m_menu.get(); }
    /**
     * The commands a window carries while no tray icon is shown: this menu's own Refresh and
     * Quit actions, so the same handlers and shortcuts. The settings are read now, as when
     * the menu opens: Quit is visible (and its shortcut live) only while allowed.
     */
    QList<QAction *> windowCommands();
    const LogWrapper &logger() const { return m_logger; }

    void showWindow();
    void refresh();
    void quit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void aboutToShow();
    void rebuild();
    void updateLocationLine();
    /// A name from outside as a status line shows it.
    QString statusLineText(const QString &name) const;
    QAction *addLine();
    QAction *addCommand(const QString &title, int key, void (MenuBarContentView::*command)());

    Agent &m_agent;
    LogWrapper &m_logger;
    bool &m_windowVisible;
    WindowActions m_actions;
    const SymbolIcons &m_icons;
    Settings m_settings;

    std::unique_ptr<QMenu> m_menu;
    QAction *m_userLine = nullptr;
    QAction *m_locationLine = nullptr;
    QAction *m_refresh = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_versionLine = nullptr;
    /// From the menu's first opening on: status lines are cut to kStatusLineCharacters.
    bool m_measuresLines = false;
};

} // namespace ondrel
