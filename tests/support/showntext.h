#pragma once

// What a user reads on a label or in a tool tip: Qt draws text that looks
// like markup as markup (a label in its automatic format, every tool tip).

#include <QLabel>
#include <QTextDocument>
#include <QTextDocumentFragment>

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
