// SPDX-License-Identifier: MIT
#include "app/MenuBarContentView.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include "agent/Agent.h"
#include "app/SymbolIcons.h"
#include "app/views/ViewStyle.h"
#include "config/AgentIdentity.h"
#include "logging/LogWrapper.h"

namespace ondrel {

namespace {

/// How many average characters of a name a status line shows: ordinary names whole, while
/// an overlong one cannot stretch the menu across the screen.
constexpr int kStatusLineCharacters = 50;

} // namespace

MenuBarContentView::MenuBarContentView(Agent &agent, LogWrapper &logger, bool &windowVisible,
    WindowActions actions, const SymbolIcons &icons, Settings settings, QObject *parent)
    : QObject(parent)
    , m_agent(agent)
    , m_logger(logger)
    , m_windowVisible(windowVisible)
    , m_actions(std::move(actions))
    , m_icons(icons)
    , m_settings(std::move(settings))
    , m_menu(std::make_unique<QMenu>())
{
    m_userLine = addLine();
    m_locationLine = addLine();
    addCommand(tr("Show window"), Qt::Key_W, &MenuBarContentView::showWindow);
    m_refresh = addCommand(tr("Refresh"), Qt::Key_R, &MenuBarContentView::refresh);
    m_quit = addCommand(tr("Quit Ondrel Agent"), Qt::Key_Q, &MenuBarContentView::quit);
    m_versionLine = addLine();
    m_userLine->setIcon(m_icons.icon(QStringLiteral("person.fill"), SymbolTint::Gray));

    m_menu->installEventFilter(this);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarContentView::aboutToShow);
    connect(&m_agent, &Agent::fingerprintChanged, this, &MenuBarContentView::updateLocationLine);
    rebuild();
}

MenuBarContentView::~MenuBarContentView() = default;

QString MenuBarContentView::statusLineText(const QString &name) const
{
    const QString line = ViewStyle::singleLine(name);
    // Measuring loads the fonts, which an agent whose menu stays closed does not need: the
    // lines are whole until the menu is first about to show, which cuts them.
    if (!m_measuresLines)
        return ViewStyle::escapeMnemonic(line);
    // Cut off before "&" is doubled: cutting between the two would leave a mnemonic.
    const QFontMetrics metrics = m_menu->fontMetrics();
    return ViewStyle::escapeMnemonic(
        metrics.elidedText(line, Qt::ElideRight, metrics.averageCharWidth() * kStatusLineCharacters));
}

QAction *MenuBarContentView::addLine()
{
    // A status line, not a command: shown, never triggered.
    QAction *line = m_menu->addAction(QString());
    line->setEnabled(false);
    return line;
}

QAction *MenuBarContentView::addCommand(const QString &title, int key, void (MenuBarContentView::*command)())
{
    QAction *action = m_menu->addAction(title);
    action->setShortcut(QKeySequence(Qt::CTRL | key));
    connect(action, &QAction::triggered, this, command);
    return action;
}

bool MenuBarContentView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt matches the shortcuts of a menu's items only through a menu bar; a tray menu has
    // none, so its shortcuts are matched here while it is open.
    if (watched != m_menu.get() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const QKeySequence pressed(static_cast<const QKeyEvent *>(event)->keyCombination());
    for (QAction *action : m_menu->actions()) {
        if (action->isVisible() && action->isEnabled() && action->shortcut() == pressed) {
            m_menu->close();
            action->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarContentView::aboutToShow()
{
    m_measuresLines = true;
    rebuild();
}

void MenuBarContentView::rebuild()
{
    m_userLine->setText(statusLineText(m_agent.userState().userName()));
    updateLocationLine();
    m_quit->setVisible(m_settings.managedBool(SettingsKey::AllowQuit));
    m_versionLine->setText(tr("Version %1-%2").arg(agentVersion(), agentBuild()));
}

QList<QAction *> MenuBarContentView::windowCommands()
{
    rebuild();
    return { m_refresh, m_quit };
}

void MenuBarContentView::updateLocationLine()
{
    const std::optional<Fingerprint> match = m_agent.fingerprint();
    m_locationLine->setIcon(m_icons.icon(
        match ? QStringLiteral("location.fill") : QStringLiteral("location.slash.fill"), SymbolTint::Gray));
    m_locationLine->setText(match ? statusLineText(match->name) : tr("Not determined"));
}

void MenuBarContentView::showWindow()
{
    if (!m_windowVisible) {
        m_actions.openWindow(QStringLiteral("mainwindow"));
        m_windowVisible = true;
    }
    m_actions.activate();
}

void MenuBarContentView::refresh()
{
    m_agent.refresh();
}

void MenuBarContentView::quit()
{
    m_agent.stop();
    m_actions.terminate();
}

} // namespace ondrel
