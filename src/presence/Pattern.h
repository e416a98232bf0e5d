// SPDX-License-Identifier: MIT
#pragma once

#include <QRegularExpression>
#include <QString>

namespace ondrel {

/**
 * A "match" pattern of a fingerprint condition. Fingerprint files are written for an
 * ICU-style engine; this compiles them with PCRE2 so that the common syntax means the
 * same: Unicode \d \w \s \b, every Unicode line terminator for "." and "$", and the
 * \uhhhh / \Uhhhhhhhh escapes. ICU-only syntax that PCRE2 would read differently is
 * refused rather than silently given another meaning.
 */
class Pattern
{
public:
    /// Compiles `text`; check isValid() before searching.
    explicit Pattern(const QString &text);

    bool isValid() const { return m_error.isEmpty(); }
    /// Why the pattern did not compile; empty when it did.
    QString errorDescription() const { return m_error; }

    /// True when `text` contains at least one match anywhere (unanchored, case-sensitive).
    /// A search that runs into the engine's backtracking limit counts as no match.
    bool foundIn(const QString &text) const;

    /// The pattern as handed to PCRE2 (for tests and error reports).
    QString translated() const { return m_expression.pattern(); }

private:
    QRegularExpression m_expression;
    QString m_error;
};

} // namespace ondrel
