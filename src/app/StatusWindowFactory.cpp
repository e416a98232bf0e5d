// SPDX-License-Identifier: MIT
#include "app/StatusWindowFactory.h"

#include "app/PlaceholderStatusWindow.h"

namespace ondrel {

QWidget *createStatusWindow(Agent &, const SymbolIcons &, const Settings &)
{
    return new PlaceholderStatusWindow();
}

} // namespace ondrel
