// SPDX-License-Identifier: MIT
#include "app/StatusWindowFactory.h"

#include <memory>

#include "app/views/AgentViewState.h"
#include "app/views/StatusWindow.h"

namespace ondrel {

QWidget *createStatusWindow(Agent &agent, const SymbolIcons &icons, const Settings &settings)
{
    // Made before the window and handed to it last, so that it is deleted after the pages
    // that read it.
    auto state = std::make_unique<AgentViewState>(agent);
    auto *window = new StatusWindow({ .state = *state, .icons = icons, .settings = settings });
    state.release()->setParent(window);
    return window;
}

} // namespace ondrel
