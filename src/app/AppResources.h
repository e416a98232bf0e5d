// SPDX-License-Identifier: MIT
#pragma once

namespace ondrel {

/// Makes the artwork in this library's Qt resource visible under ":/"; safe to call again.
void registerAppResources();

} // namespace ondrel
