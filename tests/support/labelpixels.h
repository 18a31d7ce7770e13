#pragma once

// How a label's text sits in its label as drawn, read from a grab of the
// row with the program's stylesheet: what the user sees, not what the code
// meant to draw.

#include "zvcore/core/stylesheets.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

// The software manager's look, set as the program sets it, for as long as
// this lives.
class SoftManagerLook
{
public:
    SoftManagerLook()
        : m_previous(qApp->styleSheet())
    {
        QFile qss(QStringLiteral("://resources/qss/common.qss"));
        m_loaded = qss.open(QIODevice::ReadOnly);
        qApp->setStyleSheet(ZVCore::Stylesheets::initial + QString::fromUtf8(qss.readAll()));
    }
    ~SoftManagerLook() { qApp->setStyleSheet(m_previous); }
    SoftManagerLook(const SoftManagerLook&) = delete;
    SoftManagerLook& operator=(const SoftManagerLook&) = delete;

    bool loaded() const { return m_loaded; }

private:
    QString m_previous;
    bool m_loaded = false;
};

// Columns of the label's own background beside its text's ink, on the
// middle line of the label: left of the first inked column, right of the
// last. The background is the colour at the top of the label's contents,
// in the middle, where no text reaches (a badge's colour, or the row's
// behind a bare label); ink is whatever is clearly darker. -1 on both
// sides when nothing is inked.
struct TextRoom
{
    int left = -1;
    int right = -1;
};

inline TextRoom textRoom(QWidget* row, QLabel* label)
{
    const QRect area(label->mapTo(row, QPoint(0, 0)), label->size());
    const QImage image = row->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const int middle = image.height() / 2;
    const QRgb background = image.pixel(label->contentsRect().center().x(), label->contentsRect().top());
    const int backgroundGray = qGray(background);
    const auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < backgroundGray - 24)
                return true;
        }
        return false;
    };
    const auto clear = [&](int x) {
        const QRgb p = image.pixel(x, middle);
        return qAbs(qRed(p) - qRed(background)) <= 8 && qAbs(qGreen(p) - qGreen(background)) <= 8
            && qAbs(qBlue(p) - qBlue(background)) <= 8;
    };
    int first = 0;
    while (first < image.width() && !inked(first))
        ++first;
    if (first == image.width())
        return {};
    int last = image.width() - 1;
    while (!inked(last))
        --last;
    TextRoom room{0, 0};
    for (int x = first - 1; x >= 0 && clear(x); --x)
        ++room.left;
    for (int x = last + 1; x < image.width() && clear(x); ++x)
        ++room.right;
    return room;
}
