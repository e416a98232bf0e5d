// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QString>

#include "app/views/ViewStyle.h"

namespace ondrel {

/**
 * One line of text that is shown exactly as given: never read as rich text or a mnemonic,
 * and cut off with an ellipsis where it does not fit, so that an overlong value cannot widen
 * the window. Line breaks, tabs and other control characters in the text show as blanks.
 * A selectable label copies what is selected of the whole text: a selected ellipsis stands
 * for everything it cut off.
 */
class TextLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString fullText READ fullText)

public:
    explicit TextLabel(const QString &text, TextStyle style = TextStyle::Body,
        Foreground foreground = Foreground::Primary, QWidget *parent = nullptr);

    /// The whole text, also where the label shows it cut off.
    QString fullText() const { return m_text; }
    void setFullText(const QString &text);
    /// Lets the user select the text with the mouse or keyboard and copy it.
    void setSelectable(bool selectable);
    void setItalic(bool italic);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void showFitting();
    bool isSelectable() const;
    /// The selected part of the whole text, on one line.
    QString selectedWholeText() const;
    void copy();
    void selectAll();
    /// Offers the selection to middle-click pastes where the system has them (X11).
    void offerSelection();

    QString m_text;
    /// How much of the text shows before the ellipsis; all of it when it is not cut off.
    qsizetype m_shownWhole = 0;
};

} // namespace ondrel
