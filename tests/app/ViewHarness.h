// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <chrono>
#include <memory>

#include "FakeViewState.h"
#include "app/views/ViewEnvironment.h"
#include "support/ManualClock.h"
#include "support/TempEnvironment.h"

namespace ondrel::test {

/// Everything a view needs, over temporary settings, a manual clock and a fake state.
struct ViewHarness
{
    TempEnvironment files;
    SymbolIcons icons;
    FakeViewState state;
    Settings settings; // after `files`: reads its folders
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    ViewEnvironment environment(std::chrono::milliseconds refresh = kRelativeTimeRefresh)
    {
        return { .state = state,
            .icons = icons,
            .settings = settings,
            .clock = clock,
            .relativeTimeRefresh = refresh };
    }

    /// Shows `view` offscreen at a size that fits every fixture's content.
    template<typename View> std::unique_ptr<View> show(std::unique_ptr<View> view, QSize size = { 640, 2000 })
    {
        view->resize(size);
        view->show();
        return view;
    }
};

} // namespace ondrel::test
