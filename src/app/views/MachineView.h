// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusPage.h"

namespace ondrel {

class SectionList;

/// The Machine tab: who uses the computer and where, what machine it is, and its displays.
class MachineView : public StatusPage
{
    Q_OBJECT

public:
    explicit MachineView(const ViewEnvironment &environment, QWidget *parent = nullptr);

protected:
    void rebuild() override;

private:
    void addUserInformation();
    void addDeviceInformation();
    void addPeripherals();

    SectionList *m_list;
};

} // namespace ondrel
