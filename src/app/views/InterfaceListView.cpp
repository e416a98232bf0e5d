// SPDX-License-Identifier: MIT
#include "app/views/InterfaceListView.h"

#include <QVBoxLayout>

#include "app/views/EmptyStateRow.h"
#include "app/views/LabeledRow.h"
#include "app/views/ListSection.h"
#include "app/views/SectionList.h"
#include "app/views/TextLabel.h"

namespace ondrel {

InterfaceListView::InterfaceListView(const ViewEnvironment &environment, QWidget *parent)
    : StatusPage(environment, tr("Network Interfaces"), QStringLiteral("cable.connector"), parent)
    , m_list(new SectionList)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // The list is built again, through stateChanged, each time the network context changes.
    connect(&state(), &StatusViewState::contextChanged, this, &InterfaceListView::stateChanged);
}

QString InterfaceListView::symbolFor(NetworkInterfaceType type)
{
    switch (type) {
    case NetworkInterfaceType::wired:
        return QStringLiteral("arrow.left.arrow.right");
    case NetworkInterfaceType::wireless:
        return QStringLiteral("wifi");
    case NetworkInterfaceType::other:
        return QStringLiteral("network");
    }
    // This return covers any value that matches none of the cases above.
    return QStringLiteral("network");
}

void InterfaceListView::rebuild()
{
    // The list is cleared first, so each rebuild starts from nothing instead of adding to the
    // previous rows.
    m_list->clear();
    const std::optional<NetworkContext> context = state().context();
    // A missing snapshot and a snapshot with no interfaces share one empty state: an untitled
    // section holding a centred row padded 20 above and below.
    if (!context || context->networkInterfaces.isEmpty()) {
        m_list->addSection(QString())->addRow(new EmptyStateRow(icons(), QStringLiteral("network.slash"),
            tr("No network interfaces available"), EmptyStateRow::Placement::Centred, 20));
        return;
    }
    ListSection *section = m_list->addSection(tr("Network Interfaces"));
    // One row per interface in snapshot order, also where two share a name and hardware address.
    for (const NetworkInterface &networkInterface : context->networkInterfaces) {
        auto *hardwareAddress = new TextLabel(networkInterface.hardwareAddress, TextStyle::CalloutMonospaced);
        // The hardware address is made selectable so the user can select it and copy it.
        hardwareAddress->setSelectable(true);
        auto *row = new LabeledRow(
            icons(), symbolFor(networkInterface.type), networkInterface.name, hardwareAddress);
        // These 4-pixel top and bottom margins add extra vertical space to each interface row.
        row->setContentsMargins(0, 4, 0, 4);
        section->addRow(row);
    }
}

} // namespace ondrel
