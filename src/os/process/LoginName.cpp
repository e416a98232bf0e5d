// SPDX-License-Identifier: MIT
#include "os/process/LoginName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ondrel {

std::optional<QString> effectiveLoginName()
{
    // sysconf answers -1 when the system sets no bound, and the buffer then falls back to 16384
    // bytes.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // Any lookup error gives none, including a buffer too small for the entry; so does a missing
    // entry or an entry with no name.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace ondrel
