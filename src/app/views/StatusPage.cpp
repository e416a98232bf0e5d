// SPDX-License-Identifier: MIT
#include "app/views/StatusPage.h"

namespace ondrel {

StatusPage::StatusPage(const ViewEnvironment &environment, const QString &navigationTitle,
    const QString &symbol, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_symbol(symbol)
{
    setWindowTitle(navigationTitle);
}

void StatusPage::stateChanged()
{
    if (isVisible())
        rebuild();
}

void StatusPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Settings are not observed: a page shows them as they are when it is shown.
    rebuild();
}

} // namespace ondrel
