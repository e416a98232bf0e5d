// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include "presence/model/FingerprintCondition.h"

namespace ondrel {

/// One argument row of a condition card: a verb, then the value of one argument.
struct ArgumentRow
{
    const char *verb; ///< untranslated
    QString key;
};

/**
 * How one type of condition is drawn: its symbol, its title and its argument rows. An "or"
 * condition shows its title alone, in the body style, and nothing of its nested rules.
 */
struct ConditionPresentation
{
    QString symbol;
    const char *title; ///< untranslated
    QList<ArgumentRow> rows;
    bool rowsTopAligned = false;
    bool titleOnly = false;

    static ConditionPresentation of(FingerprintConditionType type);
    /// The translated title and verbs.
    QString translatedTitle() const;
    static QString translatedVerb(const ArgumentRow &row);
    /// The row's value: the first argument with exactly the row's key, else "???".
    static QString value(const FingerprintCondition &condition, const ArgumentRow &row);
};

} // namespace ondrel
