// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "config/Settings.h"

namespace ondrel {

class Agent;
class SymbolIcons;

/**
 * A new top-level status window (object name "mainwindow") over `agent`; the caller owns it.
 * The one place that decides which window that is. `agent` and `icons` outlive the window.
 */
QWidget *createStatusWindow(Agent &agent, const SymbolIcons &icons, const Settings &settings);

} // namespace ondrel
