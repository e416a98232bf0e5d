// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace ondrel {

/**
 * The main group ("[Desktop Entry]") of a desktop entry file, as the XDG Desktop Entry
 * format writes it: values are kept unescaped, keys in their order. Other groups and
 * comments are not kept. Exec lines are quoted and split by the format's own rules, which
 * differ from a shell's: "%%" is a literal percent sign, and inside double quotes a
 * backslash escapes '"', '`', '$' and '\'.
 */
class DesktopEntry
{
public:
    /// The main group of `text`; empty when the text has none.
    static DesktopEntry parse(const QByteArray &text);

    /// The file's text: the group header, then one "Key=value" line per key.
    QByteArray toText() const;

    std::optional<QString> value(const QString &key) const;
    /// "true"/"1" and "false"/"0"; any other value, or none, gives `fallback`.
    bool boolean(const QString &key, bool fallback) const;
    /// Replaces the key's value in place, or appends the key.
    void setValue(const QString &key, const QString &value);
    bool isEmpty() const { return m_values.isEmpty(); }

    /// One Exec value that runs `arguments` exactly, each quoted.
    static QString execLine(const QStringList &arguments);
    /// The arguments of an Exec value, with quoting and "%%" undone; field codes stay.
    static QStringList execArguments(const QString &execValue);

private:
    QList<QPair<QString, QString>> m_values;
};

} // namespace ondrel
