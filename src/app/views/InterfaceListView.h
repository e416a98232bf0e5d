// SPDX-License-Identifier: MIT
#pragma once

#include "app/views/StatusPage.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

class SectionList;

/// The Interfaces tab: the interfaces of the latest network snapshot with their hardware addresses.
class InterfaceListView : public StatusPage
{
    Q_OBJECT

public:
    explicit InterfaceListView(const ViewEnvironment &environment, QWidget *parent = nullptr);

    static QString symbolFor(NetworkInterfaceType type);

protected:
    void rebuild() override;

private:
    SectionList *m_list;
};

} // namespace ondrel
