// SPDX-License-Identifier: MIT
#include "app/views/CopyButton.h"

#include <QClipboard>

#include "app/views/ViewStyle.h"

namespace ondrel {

namespace {

// The symbol name is used both for the icon and as the value of the symbol property.
const QString copySymbol = QStringLiteral("doc.on.doc");

} // namespace

CopyButton::CopyButton(TextSource text, const QString &helpText, const SymbolIcons &icons,
    QClipboard *clipboard, QWidget *parent)
    : QToolButton(parent)
    , m_text(std::move(text))
    , m_clipboard(clipboard)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setIcon(icons.icon(copySymbol, SymbolTint::Secondary));
    setIconSize(QSize(ViewStyle::smallSymbolSize, ViewStyle::smallSymbolSize));
    setToolTip(helpText);
    setAccessibleName(helpText);
    // The text source is called only when the button is clicked, so the clipboard gets the value
    // as it is at that moment, not at construction.
    connect(this, &QToolButton::clicked, this, &CopyButton::copy);
}

QString CopyButton::symbol() const
{
    return copySymbol;
}

void CopyButton::copy() const
{
    // Clearing first drops every other format the previous owner offered.
    m_clipboard->clear();
    // The clipboard pointer is used without a check, so the caller must pass a non-null clipboard
    // that lives as long as the button.
    m_clipboard->setText(m_text());
}

} // namespace ondrel
