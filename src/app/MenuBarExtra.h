// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "os/log/SystemLog.h"

class QMenu;
class QSystemTrayIcon;

namespace ondrel {

/**
 * The tray icon that opens the menu. Where the desktop has no tray (GNOME without an
 * extension, a bare X server), the icon waits: one warning line, the menu's commands stay
 * usable through the status window, and the tray is looked for again every `retryInterval`
 * until one appears, then the icon shows. Without any display, show() is never called.
 */
class MenuBarExtra : public QObject
{
    Q_OBJECT

public:
    using TrayCheck = std::function<bool()>;

    /// How often a missing tray is looked for: seldom enough to cost nothing, soon enough
    /// that an icon appears within moments of a tray host starting.
    static constexpr std::chrono::milliseconds defaultRetryInterval { 5'000 };

    /// `menu` outlives the extra.
    MenuBarExtra(const QIcon &image, QMenu &menu, TrayCheck trayAvailable = defaultTrayCheck(),
        std::chrono::milliseconds retryInterval = defaultRetryInterval, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    /// Shows the icon, or starts waiting for a tray. Returns whether the icon is shown.
    bool show();
    /**
     * Looks whether the shown icon still has its tray. When the tray went away (its host
     * ended) the icon hides, trayLost() is emitted and a tray is waited for, as at a start
     * without one. Returns whether the icon is shown.
     */
    bool confirmTray();
    bool isShown() const;
    bool isWaitingForTray() const { return m_retry.isActive(); }

    QSystemTrayIcon &trayIcon() const { return *m_trayIcon; }

    static TrayCheck defaultTrayCheck();

Q_SIGNALS:
    /// The icon appeared after the tray was missing.
    void trayAppeared();
    /// The tray that showed the icon went away.
    void trayLost();

private:
    void retry();
    void activated(int reason);

    QMenu &m_menu;
    TrayCheck m_trayAvailable;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QTimer m_retry;
    SystemLog m_log;
};

} // namespace ondrel
