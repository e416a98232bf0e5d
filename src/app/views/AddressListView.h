// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "app/views/StatusPage.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

class ListSection;
class SectionList;

/// The Addresses tab: the internal addresses of the latest network snapshot and its public ones.
class AddressListView : public StatusPage
{
    Q_OBJECT

public:
    explicit AddressListView(const ViewEnvironment &environment, QWidget *parent = nullptr);

protected:
    void rebuild() override;

private:
    void addInternal(const QList<NetworkAddress> &addresses);
    void addExternal(const NetworkContext &context);
    /// A row whose value may be missing ("Unknown").
    QWidget *addressRow(
        const QString &label, const std::optional<QString> &value, const QString &symbol) const;

    SectionList *m_list;
};

} // namespace ondrel
