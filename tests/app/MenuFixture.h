// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QStringList>

#include "support/agent/AgentFixture.h"

namespace ondrel::test {

/// The text as a menu draws it: "&&" is one "&", a single "&" only marks a mnemonic.
inline QString displayedText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

/// What the open menu shows, item by item.
inline QStringList shownItems(const QMenu &menu)
{
    QStringList items;
    for (const QAction *action : menu.actions()) {
        if (action->isVisible())
            items << displayedText(action->text());
    }
    return items;
}

/// A fingerprint file with one place, matched by addresses in 10.1.0.0/16, under `name`.
inline QByteArray fileWithPlaceNamed(const QString &name)
{
    QJsonDocument file = QJsonDocument::fromJson(
        fingerprintFileJson(1, { { QStringLiteral("lab"), QStringLiteral("10.1.0.0/16") } }));
    QJsonObject root = file.object();
    QJsonArray fingerprints = root.value(QStringLiteral("fingerprints")).toArray();
    QJsonObject place = fingerprints.at(0).toObject();
    place.insert(QStringLiteral("name"), name);
    fingerprints.replace(0, place);
    root.insert(QStringLiteral("fingerprints"), fingerprints);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

/// The managed settings file of `environment` with `entries` added.
inline void addManaged(const TempEnvironment &environment, const QJsonObject &entries)
{
    QFile file(environment.managedPath());
    QJsonObject managed;
    if (file.open(QIODevice::ReadOnly))
        managed = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        managed.insert(it.key(), it.value());
    environment.writeManaged(managed);
}

} // namespace ondrel::test
