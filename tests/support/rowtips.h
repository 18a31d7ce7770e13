#pragma once

// The labels of a row let the mouse through, so the row shows the tip of
// the label under the mouse. One table for every kind of row: each case
// names the part (its object name) and the tip as the user reads it.

#include "support/showntext.h"

#include <QLabel>
#include <QTest>
#include <QToolTip>

inline void addRowTipColumns()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("tip");
}

// Shows row at size and checks the tip over the current case's part.
inline void verifyRowTip(QWidget* row, const QSize& size)
{
    QFETCH(QString, part);
    QFETCH(QString, tip);

    row->resize(size);
    row->show();
    QVERIFY(QTest::qWaitForWindowExposed(row));
    auto* label = row->findChild<QLabel*>(part);
    QVERIFY2(label, qPrintable(part));
    QTRY_VERIFY(label->width() > 0);
    QTRY_COMPARE(toolTipOver(row, label), tip);
    QToolTip::hideText();
}
