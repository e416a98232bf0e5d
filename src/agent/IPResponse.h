// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ondrel {

/// The public-address lookup's answer. Other keys are ignored.
struct IPResponse
{
    QString ip;

    /// Throws JsonDecodeError when "ip" is missing or not text.
    static IPResponse fromJson(const QJsonObject &object);
    static IPResponse fromJsonBytes(const QByteArray &body);
};

} // namespace ondrel
