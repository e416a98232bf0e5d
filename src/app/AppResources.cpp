// SPDX-License-Identifier: MIT
#include "app/AppResources.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initAppResources()
{
    Q_INIT_RESOURCE(appresources);
}

namespace ondrel {

void registerAppResources()
{
    // A static library's resource is only linked in when something refers to it. Qt
    // registers the same data once however often this runs.
    initAppResources();
}

} // namespace ondrel
