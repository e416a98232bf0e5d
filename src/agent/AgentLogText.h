// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "agent/PeripheralInfo.h"
#include "platform/OndrelClientError.h"
#include "presence/model/Fingerprint.h"

namespace ondrel {

/// The textual forms the Agent's log lines use.
namespace AgentLogText {

/// ISO 8601 in UTC, whole seconds ("2024-05-01T12:00:00Z").
QString date(const QDateTime &moment);
/// "true" or "false".
QString boolean(bool value);
/// The strings in order, each in double quotes, separated by a comma and a blank, in brackets.
QString serials(const QStringList &serialNumbers);
/// Every entry with its serial number, product name and icon, in brackets.
QString peripherals(const QList<PeripheralInfo> &peripherals);
/// The fingerprint identifier, or "nil" for none.
QString fingerprintId(const std::optional<Fingerprint> &fingerprint);

/// The status and the URL of an HTTP answer; the URL without its query, which may hold a token.
QString httpResponse(const HttpResponse &response);

} // namespace AgentLogText

} // namespace ondrel
