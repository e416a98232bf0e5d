// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

class QWidget;

namespace ondrel::test {

/**
 * What a person sees in a view, in reading order, one token per element:
 * a text as it is (between asterisks when italic), a symbol as "@name" (with ":tint" unless
 * primary), a badge as "[text:tint]" and a copy button as "copy(help text)".
 */
QStringList visibleTexts(const QWidget *root);

/**
 * The visible widgets in `root` that a person sees cut: sticking out sideways of the widget
 * around them, or narrower than they need. One "Class at x, width w in Class of width w" each.
 */
QStringList cutWidgets(const QWidget *root);

} // namespace ondrel::test
