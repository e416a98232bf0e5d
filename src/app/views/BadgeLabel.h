// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "app/SymbolIcons.h"

namespace ondrel {

/**
 * A short caption on a tinted rounded background: the green or gray capsules "Enabled" and
 * "Yes", and the red "NOT" of an inverted condition.
 */
class BadgeLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString tint READ tintName)

public:
    enum class Shape { Capsule, Rounded };

    BadgeLabel(const QString &text, const SymbolIcons &icons, SymbolTint tint, Shape shape,
        QWidget *parent = nullptr);

    /// Green `whenTrue` or gray `whenFalse`.
    static BadgeLabel *capsuleBadge(bool value, const QString &whenTrue, const QString &whenFalse,
        const SymbolIcons &icons, QWidget *parent = nullptr);
    /// "Enabled" or "Disabled".
    static BadgeLabel *statusBadge(bool enabled, const SymbolIcons &icons, QWidget *parent = nullptr);
    /// "Yes" or "No".
    static BadgeLabel *yesNoBadge(bool enabled, const SymbolIcons &icons, QWidget *parent = nullptr);
    /// The red "NOT" of an inverted condition.
    static BadgeLabel *notBadge(const SymbolIcons &icons, QWidget *parent = nullptr);

    SymbolTint tint() const { return m_tint; }
    QString tintName() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolTint m_tint;
    QColor m_colour;
    Shape m_shape;
};

} // namespace ondrel
