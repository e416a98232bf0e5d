// SPDX-License-Identifier: MIT
#include "app/views/AgentView.h"

#include <QVBoxLayout>

#include "app/views/BadgeLabel.h"
#include "app/views/CopyButton.h"
#include "app/views/LabeledRow.h"
#include "app/views/ListSection.h"
#include "app/views/SectionList.h"
#include "app/views/TextLabel.h"
#include "app/views/TimeInfoRow.h"
#include "config/AgentIdentity.h"

namespace ondrel {

// Rebuilds on any of the three activity-time signals. Identity and configuration are read from
// settings during each rebuild, not watched.
AgentView::AgentView(const ViewEnvironment &environment, QWidget *parent)
    : StatusPage(environment, tr("Agent Status"), QStringLiteral("key"), parent)
    , m_list(new SectionList)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    connect(&state(), &StatusViewState::lastCheckinChanged, this, &AgentView::stateChanged);
    connect(&state(), &StatusViewState::lastPresenceCheckChanged, this, &AgentView::stateChanged);
    connect(&state(), &StatusViewState::lastPresenceSendChanged, this, &AgentView::stateChanged);
}

void AgentView::rebuild()
{
    // Sections are always added in the order Identity, Configuration, Activity.
    m_list->clear();
    addIdentity();
    addConfiguration();
    addActivity();
}

void AgentView::addIdentity()
{
    // A copy rather than a reference, so the lambda below can capture its own Settings by value.
    const Settings settings = environment().settings;
    ListSection *section = m_list->addSection(tr("Identity"));

    auto *id = new TextLabel(agentID(settings), TextStyle::CalloutMonospaced);
    id->setSelectable(true);
    // At click time the lambda computes agentID again from the captured settings; it does not read
    // the label's text.
    auto *copy = new CopyButton(
        [settings] { return agentID(settings); }, tr("Copy agent id"), icons(), environment().clipboard);
    // The id label and its copy button sit in one row, 8 points apart.
    section->addRow(new LabeledRow(
        icons(), QStringLiteral("bookmark"), tr("Agent ID"), LabeledRow::row({ id, copy }, 8)));

    // The registration flag belongs to this computer's defaults; the organisation cannot set it.
    const bool registered = settings.boolean(SettingsKey::IsRegistered);
    section->addRow(new LabeledRow(icons(), QStringLiteral("checkmark.seal"), tr("Registered"),
        BadgeLabel::yesNoBadge(registered, icons())));
}

void AgentView::addConfiguration()
{
    const Settings &settings = environment().settings;
    ListSection *section = m_list->addSection(tr("Configuration"));
    // These two switches are read with managedBool, unlike the registration flag, which is read
    // with boolean.
    section->addRow(new LabeledRow(icons(), QStringLiteral("hammer"), tr("Debug Logging"),
        BadgeLabel::statusBadge(settings.managedBool(SettingsKey::DebugEnabled), icons())));
    section->addRow(new LabeledRow(icons(), QStringLiteral("number"), tr("Serial # Reporting"),
        BadgeLabel::statusBadge(settings.managedBool(SettingsKey::SerialMonitoring), icons())));
}

void AgentView::addActivity()
{
    // These row titles are shown as they are, untranslated, like any title handed to a TimeInfoRow.
    ListSection *section = m_list->addSection(tr("Activity"));
    // Each row gets the state's optional timestamp as it is: check-in, then presence check, then
    // presence sent.
    section->addRow(new TimeInfoRow(QStringLiteral("Last Check-in"), QStringLiteral("flag.checkered"),
        state().lastCheckin(), environment()));
    section->addRow(new TimeInfoRow(QStringLiteral("Last Presence Check"),
        QStringLiteral("person.fill.questionmark"), state().lastPresenceCheck(), environment()));
    section->addRow(new TimeInfoRow(QStringLiteral("Last Presence Sent"),
        QStringLiteral("person.fill.checkmark"), state().lastPresenceSend(), environment()));
}

} // namespace ondrel
