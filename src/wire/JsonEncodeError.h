// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

namespace ondrel {

/// A value that has no JSON form, so the body holding it is not written at all.
class JsonEncodeError : public std::runtime_error
{
public:
    explicit JsonEncodeError(const QString &description);

    QString description() const { return m_description; }

private:
    QString m_description;
};

} // namespace ondrel
