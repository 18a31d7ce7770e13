#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QWidget>

class QLabel;

// Shows a label's text elided at the right to the room the label has (at
// most maxWidth), so that a long text from outside never widens its row.
// The whole text stays here; it is elided again whenever the label's width,
// margins or font change.
class LabelElider : public QObject
{
public:
    enum Fit {
        // The label's width is the layout's or the stylesheet's business.
        FillRoom,
        // The label is never wider than its whole text, so that what the
        // layout has beyond it goes to the items after it. Its size hint
        // is ignored: the layout gives it room by a stretch factor.
        FitText
    };

    LabelElider(QLabel* label, Fit fit, int maxWidth = QWIDGETSIZE_MAX);

    void setText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elide();
    qreal naturalWidth(const QFont& font);

    QLabel* m_label;
    Fit m_fit;
    int m_maxWidth;
    QString m_text;
    // What the label's text was last elided from: styling a row sends font
    // and margin changes that change nothing, and thousands of rows do.
    struct Measured
    {
        bool valid = false;
        int width = 0;
        int chrome = 0;
        QFont font;
    } m_measured;
    struct Natural
    {
        bool valid = false;
        qreal width = 0;
        QFont font;
    } m_natural;
};
