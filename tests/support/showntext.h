#pragma once

// What a user reads on a label or in a tool tip: Qt draws text that looks
// like markup as markup (a label in its automatic format, every tool tip).

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>

inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

inline QString shownText(const QLabel* label)
{
    return shownText(label->text(), label->textFormat());
}

inline QString shownToolTip(const QWidget* widget)
{
    return shownText(widget->toolTip());
}

// The tip shown with the mouse over a part of a row, read as shown. Parts
// that let the mouse through leave their tips to the row, so the row is
// asked. Asks again on each call: wrap it in QTRY_COMPARE.
inline QString toolTipOver(QWidget* row, QWidget* part)
{
    const QPoint pos = part->mapTo(row, part->rect().center());
    QHelpEvent help(QEvent::ToolTip, pos, row->mapToGlobal(pos));
    QApplication::sendEvent(row, &help);
    return shownText(QToolTip::text());
}
