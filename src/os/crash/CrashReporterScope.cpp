// SPDX-License-Identifier: MIT
#include "os/crash/CrashReporterScope.h"

namespace ondrel {

// A linear search keeps first-set order. Setting a, b, then a again leaves a first, then b, with a
// holding its latest value.
void CrashReporterScope::setTag(const QString &key, const QString &value)
{
    for (auto &[existing, existingValue] : m_tags) {
        if (existing == key) {
            existingValue = value;
            return;
        }
    }
    m_tags.append({ key, value });
}

} // namespace ondrel
