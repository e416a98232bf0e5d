// SPDX-License-Identifier: MIT
#include "app/views/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

// Multiplies the point size by the factor, rounds to the nearest half point and keeps a 7 pt
// floor. A font sized in pixels reports a point size of -1 and counts as 10 pt. Example: 13 pt at
// 0.85 gives 11.05, doubled 22.1, rounded 22, halved 11 pt. 7 pt at 0.85 gives 5.95, which rounds
// to 6 and is raised to 7.
QFont scaled(QFont font, qreal factor)
{
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // Captions below 7 pt stop being readable on ordinary screens.
    font.setPointSizeF(std::max(7.0, std::round(size * factor * 2) / 2));
    return font;
}

QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

} // namespace

QFont ViewStyle::font(TextStyle style, const QFont &base)
{
    switch (style) {
    case TextStyle::Body:
        return base;
    case TextStyle::Headline:
        return withWeight(base, QFont::DemiBold);
    case TextStyle::Title3:
        return scaled(base, 1.2);
    case TextStyle::SubheadlineMedium:
        return withWeight(scaled(base, 0.92), QFont::Medium);
    // Takes the system fixed font with its own family and weight, and borrows only the scaled size
    // from base.
    case TextStyle::CalloutMonospaced: {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(scaled(base, 0.94).pointSizeF());
        return mono;
    }
    case TextStyle::Caption:
        return scaled(base, 0.85);
    case TextStyle::CaptionBold:
        return withWeight(scaled(base, 0.85), QFont::Bold);
    case TextStyle::SectionHeader:
        return withWeight(scaled(base, 0.92), QFont::DemiBold);
    }
    // Reached only for a value outside the enumerators; base is returned unchanged.
    return base;
}

QColor ViewStyle::color(Foreground foreground, const QPalette &palette)
{
    // Every foreground derives from the Active WindowText colour. Secondary and Tertiary only
    // scale its alpha, so opaque black becomes alpha 0.62 or 0.42.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    switch (foreground) {
    case Foreground::Primary:
        return text;
    case Foreground::Secondary:
        return withOpacity(text, 0.62);
    case Foreground::Tertiary:
        return withOpacity(text, 0.42);
    }
    return text;
}

void ViewStyle::apply(QWidget *widget, TextStyle style, Foreground foreground)
{
    widget->setFont(font(style, QApplication::font(widget)));
    // Primary leaves the palette untouched, so the widget keeps the colours it inherits.
    if (foreground != Foreground::Primary)
        setForeground(widget, color(foreground, widget->palette()));
}

void ViewStyle::setForeground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // The Disabled group is left as it is, so a disabled widget keeps its disabled text colour.
    // Text is set alongside WindowText for widgets that draw with that role.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

QColor ViewStyle::withOpacity(QColor colour, qreal opacity)
{
    // Multiplies rather than replaces the alpha: a colour at 0.5 with opacity 0.62 ends at 0.31.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QString ViewStyle::escapeMnemonic(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

QString ViewStyle::singleLine(QString text)
{
    for (QChar &character : text) {
        // Tabs and newlines are Other_Control; U+2028 and U+2029 are the line and paragraph
        // separators.
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            character = u' ';
    }
    return text;
}

} // namespace ondrel
