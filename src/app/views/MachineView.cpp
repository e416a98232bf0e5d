// SPDX-License-Identifier: MIT
#include "app/views/MachineView.h"

#include <QPointer>
#include <QVBoxLayout>

#include "agent/MachineState.h"
#include "app/views/CopyButton.h"
#include "app/views/EmptyStateRow.h"
#include "app/views/LabeledRow.h"
#include "app/views/ListSection.h"
#include "app/views/SectionList.h"
#include "app/views/SymbolLabel.h"
#include "app/views/TextLabel.h"
#include "async/DetachedTask.h"

namespace ondrel {

namespace {

// Sets the label selectable and hands the same label back, so it can be wrapped inside the
// expression that passes it to a row.
TextLabel *selectable(TextLabel *label)
{
    label->setSelectable(true);
    return label;
}

/// The computer name comes from a system service; the row fills in when it answers, unless
/// the page was rebuilt in the meantime.
QCoro::Task<> showComputerName(QPointer<TextLabel> label, QCoro::Task<std::optional<QString>> lookup)
{
    // The rebuild that started this task has already returned by the time the lookup answers, and
    // a later rebuild's clear may have deleted the label meanwhile; the QPointer is then null and
    // the answer is dropped.
    const std::optional<QString> name = co_await std::move(lookup);
    // A lookup that gives no name shows "Unknown" instead.
    if (label)
        label->setFullText(name.value_or(MachineView::tr("Unknown")));
}

} // namespace

// The tab symbol comes from the model name here, once, and is kept by StatusPage; later rebuilds
// do not change it.
MachineView::MachineView(const ViewEnvironment &environment, QWidget *parent)
    : StatusPage(environment, tr("Machine Details"),
        MachineState::deviceSymbolFor(environment.state.modelName()), parent)
    , m_list(new SectionList)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // Only these two signals rebuild this page, and only while it is visible, through
    // stateChanged; changes to other state fields leave it as it is.
    connect(&state(), &StatusViewState::fingerprintChanged, this, &MachineView::stateChanged);
    connect(&state(), &StatusViewState::peripheralsChanged, this, &MachineView::stateChanged);
}

// Each rebuild empties the list and adds the sections anew, so the order of these calls is their
// order on the page.
void MachineView::rebuild()
{
    m_list->clear();
    addUserInformation();
    addDeviceInformation();
    addPeripherals();
}

void MachineView::addUserInformation()
{
    ListSection *section = m_list->addSection(tr("User Information"));
    section->addRow(new LabeledRow(icons(), QStringLiteral("person.fill"), tr("User name"),
        selectable(new TextLabel(state().userName()))));

    // Without a remembered match the row shows "Not determined" in secondary text under the
    // slashed location symbol.
    const std::optional<Fingerprint> match = state().fingerprint();
    auto *location = match ? new TextLabel(match->name)
                           : new TextLabel(tr("Not determined"), TextStyle::Body, Foreground::Secondary);
    section->addRow(new LabeledRow(icons(),
        match ? QStringLiteral("location.fill") : QStringLiteral("location.slash.fill"), tr("Location"),
        selectable(location)));
}

void MachineView::addDeviceInformation()
{
    ListSection *section = m_list->addSection(tr("Device Information"));

    // Starts empty; showComputerName fills it in. Each rebuild starts its own look-up, and a
    // look-up whose label was already deleted changes nothing.
    auto *machineName = selectable(new TextLabel(QString()));
    section->addRow(
        new LabeledRow(icons(), QStringLiteral("desktopcomputer"), tr("Machine Name"), machineName));
    // Runs detached under this name and the environment's log, so the rebuild returns without
    // waiting for the system service.
    startDetached(showComputerName(machineName, state().computerName()), environment().log,
        QStringLiteral("Computer name look-up"));

    const QString model = state().modelName();
    // The value is the model's symbol followed by the model name, 6 px apart.
    auto *deviceType = LabeledRow::row(
        { new SymbolLabel(icons(), MachineState::deviceSymbolFor(model)), selectable(new TextLabel(model)) },
        6);
    section->addRow(new LabeledRow(
        icons(), QStringLiteral("desktopcomputer.and.macbook"), tr("Device Type"), deviceType));

    // With no serial number, "Unknown" shows in the monospaced style.
    const std::optional<QString> serial = state().serialNumber();
    section->addRow(new LabeledRow(icons(), QStringLiteral("number"), tr("Serial Number"),
        selectable(new TextLabel(serial.value_or(tr("Unknown")), TextStyle::CalloutMonospaced))));
}

void MachineView::addPeripherals()
{
    ListSection *section = m_list->addSection(tr("Peripherals"));
    const QList<PeripheralInfo> peripherals = state().peripherals();
    // An empty list gets one placeholder row; its text depends on whether monitoring is on, and is
    // read at each rebuild.
    if (peripherals.isEmpty()) {
        // Follows the setting as it stands now, which the organisation's value overrides.
        const QString text = environment().settings.managedBool(SettingsKey::SerialMonitoring)
            ? tr("No peripherals detected")
            : tr("Peripheral monitoring disabled");
        // The placeholder gets 4 px more vertical padding than a normal row.
        section->addRow(new EmptyStateRow(icons(), QStringLiteral("tv.slash"), text,
            EmptyStateRow::Placement::Leading, ViewStyle::rowVerticalPadding + 4));
        return;
    }
    // Every entry gets its row, also a serial number that the scan listed twice.
    for (const PeripheralInfo &peripheral : peripherals) {
        // Copied by value into the lambda below, so each copy button returns its own peripheral's
        // serial after the loop has moved on.
        const QString serial = peripheral.serialNumber;
        auto *value = selectable(new TextLabel(serial, TextStyle::CalloutMonospaced));
        auto *copy = new CopyButton(
            [serial] { return serial; }, tr("Copy serial number"), icons(), environment().clipboard);
        // The serial and its copy button sit 8 px apart, under the peripheral's own icon and
        // product name.
        section->addRow(new LabeledRow(
            icons(), peripheral.icon, peripheral.productName, LabeledRow::row({ value, copy }, 8)));
    }
}

} // namespace ondrel
