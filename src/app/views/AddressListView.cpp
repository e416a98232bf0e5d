// SPDX-License-Identifier: MIT
#include "app/views/AddressListView.h"

#include <QVBoxLayout>

#include "app/views/EmptyStateRow.h"
#include "app/views/LabeledRow.h"
#include "app/views/ListSection.h"
#include "app/views/SectionList.h"
#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"

namespace ondrel {

// The title and the "globe" symbol go to StatusPage. Only contextChanged is connected, because
// every row here comes from the network context.
AddressListView::AddressListView(const ViewEnvironment &environment, QWidget *parent)
    : StatusPage(environment, tr("IP Addresses"), QStringLiteral("globe"), parent)
    , m_list(new SectionList)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    connect(&state(), &StatusViewState::contextChanged, this, &AddressListView::stateChanged);
}

void AddressListView::rebuild()
{
    // The list is cleared first, so each rebuild starts from no sections.
    m_list->clear();
    const std::optional<NetworkContext> context = state().context();
    // With no context, one untitled section holding a centred placeholder replaces both address
    // sections.
    if (!context) {
        m_list->addSection(QString())->addRow(new EmptyStateRow(icons(), QStringLiteral("wifi.slash"),
            tr("No network information available"), EmptyStateRow::Placement::Centred, 20));
        return;
    }
    // The internal section is left out when there are no internal addresses. The external section
    // always appears, even with both values missing.
    if (!context->internalAddresses.isEmpty())
        addInternal(context->internalAddresses);
    addExternal(*context);
}

void AddressListView::addInternal(const QList<NetworkAddress> &addresses)
{
    ListSection *section = m_list->addSection(tr("Internal Addresses"));
    // One row per address in snapshot order, also for one address on two interfaces.
    for (const NetworkAddress &address : addresses) {
        // Any type other than IPv4 gets the "6.square" symbol.
        const bool v4 = address.type == AddressType::IPv4;
        // The name is stacked above the type caption, 2 points apart, beside the symbol.
        auto *names = new QWidget;
        auto *nameLayout = new QVBoxLayout(names);
        nameLayout->setContentsMargins(0, 0, 0, 0);
        nameLayout->setSpacing(2);
        nameLayout->addWidget(new TextLabel(address.name, TextStyle::Headline));
        nameLayout->addWidget(
            new TextLabel(rawValue(address.type), TextStyle::Caption, Foreground::Secondary));
        auto *label = LabeledRow::row(
            { new SymbolLabel(icons(), v4 ? QStringLiteral("4.square") : QStringLiteral("6.square"),
                  SymbolTint::Accent, 20),
                names },
            ViewStyle::defaultSpacing);

        auto *value = new TextLabel(address.address, TextStyle::CalloutMonospaced);
        // Selectable so the address text can be copied.
        value->setSelectable(true);
        section->addRow(new LabeledRow(label, value));
    }
}

void AddressListView::addExternal(const NetworkContext &context)
{
    ListSection *section = m_list->addSection(tr("External Addresses"));
    // Both row labels are data of this tab, shown as they are.
    section->addRow(
        addressRow(QStringLiteral("IPv4 Address"), context.externalIPv4, QStringLiteral("network")));
    section->addRow(
        addressRow(QStringLiteral("IPv6 Address"), context.externalIPv6, QStringLiteral("network")));
}

QWidget *AddressListView::addressRow(
    const QString &label, const std::optional<QString> &value, const QString &symbol) const
{
    // A present value is shown monospaced and selectable. A missing one is shown as an italic,
    // tertiary "Unknown".
    TextLabel *content = nullptr;
    if (value) {
        content = new TextLabel(*value, TextStyle::CalloutMonospaced);
        content->setSelectable(true);
    } else {
        content = new TextLabel(tr("Unknown"), TextStyle::Body, Foreground::Tertiary);
        content->setItalic(true);
    }
    // The label is passed through untranslated, as addExternal notes.
    return new LabeledRow(icons(), symbol, label, content);
}

} // namespace ondrel
