// SPDX-License-Identifier: MIT
#include "app/views/StatusWindow.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/views/AddressListView.h"
#include "app/views/AgentView.h"
#include "app/views/FingerprintsView.h"
#include "app/views/InterfaceListView.h"
#include "app/views/MachineView.h"
#include "app/views/ViewStyle.h"

namespace ondrel {

StatusWindow::StatusWindow(const ViewEnvironment &environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_tabs(new QTabWidget)
{
    setObjectName(QStringLiteral("mainwindow"));
    setWindowTitle(tr("Ondrel Agent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    // Five tabs fit side by side; the window is never narrower than they are.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    layout->addWidget(m_tabs);

    addPage(new AgentView(m_environment), tr("Agent"));
    // The machine's symbol is read once, when the tabs are made.
    addPage(new MachineView(m_environment), tr("Machine"));
    addPage(new InterfaceListView(m_environment), tr("Interfaces"));
    addPage(new AddressListView(m_environment), tr("Addresses"));
    addPage(new FingerprintsView(m_environment), tr("Fingerprints"));
}

void StatusWindow::addPage(StatusPage *page, const QString &title)
{
    m_tabs->addTab(page, m_environment.icons.icon(page->symbol()), ViewStyle::escapeMnemonic(title));
}

QSize StatusWindow::sizeHint() const
{
    return { 620, 560 };
}

} // namespace ondrel
