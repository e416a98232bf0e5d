// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusPage.h"

namespace ondrel {

class SectionList;

/// The Agent tab: identity, configuration switches and the times of the last activities.
class AgentView : public StatusPage
{
    Q_OBJECT

public:
    explicit AgentView(const ViewEnvironment &environment, QWidget *parent = nullptr);

protected:
    void rebuild() override;

private:
    void addIdentity();
    void addConfiguration();
    void addActivity();

    SectionList *m_list;
};

} // namespace ondrel
