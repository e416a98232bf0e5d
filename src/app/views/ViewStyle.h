// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace ondrel {

/// The text styles the views name; their fonts derive from the application font.
enum class TextStyle {
    Body,
    Headline,
    Title3,
    SubheadlineMedium,
    CalloutMonospaced,
    Caption,
    CaptionBold,
    SectionHeader,
};

/// How strongly a text stands out against its background.
enum class Foreground { Primary, Secondary, Tertiary };

/// The one place where text styles become fonts and foregrounds become palette colours.
class ViewStyle
{
public:
    static QFont font(TextStyle style, const QFont &base);
    static QColor color(Foreground foreground, const QPalette &palette);
    /// Sets the widget's font and the colour of its text.
    static void apply(QWidget *widget, TextStyle style, Foreground foreground);
    static void setForeground(QWidget *widget, const QColor &colour);

    /// A background of `colour` laid over the window at the given opacity.
    static QColor withOpacity(QColor colour, qreal opacity);

    /// "&" doubled, for titles in which Qt reads mnemonics (tabs, buttons, menu items).
    static QString escapeMnemonic(QString text);
    /// Outside text as it shows on one line: line breaks, tabs and other control characters
    /// become blanks, one for one, so positions in the result are positions in `text`.
    static QString singleLine(QString text);

    /// Space around the page and between its sections.
    static constexpr int pageMargin = 18;
    static constexpr int sectionSpacing = 16;
    /// Inner padding of a list row.
    static constexpr int rowHorizontalPadding = 12;
    static constexpr int rowVerticalPadding = 7;
    static constexpr int rowMinimumHeight = 36;
    static constexpr int defaultSpacing = 8;
    static constexpr int symbolSize = 16;
    static constexpr int smallSymbolSize = 13;
};

} // namespace ondrel
