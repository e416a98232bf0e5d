// SPDX-License-Identifier: MIT
#include "app/MenuBarExtra.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace ondrel {

MenuBarExtra::MenuBarExtra(const QIcon &image, QMenu &menu, TrayCheck trayAvailable,
    std::chrono::milliseconds retryInterval, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_trayAvailable(std::move(trayAvailable))
    , m_trayIcon(std::make_unique<QSystemTrayIcon>(image))
    , m_log(SystemLog::agent(QStringLiteral("MenuBarExtra")))
{
    // The menu stays owned by the caller, who keeps it alive for as long as this object exists.
    m_trayIcon->setContextMenu(&m_menu);
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    // The timer is only set up here; it starts when show() or confirmTray() finds no tray.
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &MenuBarExtra::retry);
}

MenuBarExtra::~MenuBarExtra() = default;

MenuBarExtra::TrayCheck MenuBarExtra::defaultTrayCheck()
{
    return [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

bool MenuBarExtra::show()
{
    if (m_trayAvailable()) {
        m_trayIcon->show();
        return true;
    }
    m_log.warning(QStringLiteral("No system tray is available: the status window stands in for the tray "
                                 "menu until a tray appears"));
    m_retry.start();
    return false;
}

bool MenuBarExtra::confirmTray()
{
    // An icon that is not shown (never shown, or waiting for a tray) returns false without a
    // check; a shown icon whose tray is still there returns true.
    if (!isShown() || m_trayAvailable())
        return isShown();
    // The icon is hidden before trayLost() is emitted, so listeners already see isShown() as
    // false.
    m_trayIcon->hide();
    m_log.warning(QStringLiteral("The system tray went away: the status window stands in for the tray "
                                 "menu until a tray appears"));
    m_retry.start();
    Q_EMIT trayLost();
    return false;
}

bool MenuBarExtra::isShown() const
{
    return m_trayIcon->isVisible();
}

void MenuBarExtra::retry()
{
    // While no tray is found, each tick does nothing and the timer keeps running.
    if (!m_trayAvailable())
        return;
    // The timer stops before trayAppeared() is emitted, so listeners see isWaitingForTray() as
    // false.
    m_retry.stop();
    m_trayIcon->show();
    m_log.info(QStringLiteral("A system tray appeared: the icon is shown"));
    Q_EMIT trayAppeared();
}

void MenuBarExtra::activated(int reason)
{
    // A pull-down menu: a left click opens it too, not only the context click.
    if (reason == QSystemTrayIcon::Trigger && !m_menu.isVisible())
        m_menu.popup(QCursor::pos());
}

} // namespace ondrel
