// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include "platform/AgentCheckinRequest.h"

namespace ondrel {

/// A signed check-in but for its timestamp: two equal ones sent in the same second go out
/// byte for byte the same.
struct CheckinCall
{
    QUrl endpoint;
    QString secret;
    QString agentId;
    QString projectId;
    QString instanceId;
    AgentCheckinRequest request;

    bool operator==(const CheckinCall &other) const = default;
};

} // namespace ondrel
