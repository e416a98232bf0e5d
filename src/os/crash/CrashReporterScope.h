// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace ondrel {

/// The tags every event carries, in the order they were first set.
class CrashReporterScope
{
public:
    using Tags = QList<std::pair<QString, QString>>;

    /// A new key goes last; an existing key keeps its place and takes the new value.
    void setTag(const QString &key, const QString &value);

    const Tags &tags() const { return m_tags; }

private:
    Tags m_tags;
};

} // namespace ondrel
