// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QToolButton>

#include <functional>

#include "app/SymbolIcons.h"

class QClipboard;

namespace ondrel {

/// A borderless button that replaces the clipboard's content with one text.
class CopyButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)

public:
    using TextSource = std::function<QString()>;

    /// `text` is asked at every press; `helpText` is the button's tool tip.
    CopyButton(TextSource text, const QString &helpText, const SymbolIcons &icons, QClipboard *clipboard,
        QWidget *parent = nullptr);

    QString symbol() const;

private:
    void copy() const;

    TextSource m_text;
    QClipboard *m_clipboard;
};

} // namespace ondrel
