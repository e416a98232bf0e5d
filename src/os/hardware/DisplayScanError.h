// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

namespace ondrel {

/// The attached displays could not be listed at all.
class DisplayScanError : public std::runtime_error
{
public:
    explicit DisplayScanError(const QString &description);

    QString description() const { return m_description; }

private:
    QString m_description;
};

} // namespace ondrel
