#pragma once

#include "zvcore/controls/zvdialog.h"

#include <QList>
#include <QStringList>

namespace ZVControl {

// Modal message boxes with the caller's button texts. The result is the
// index of the button pressed, -1 when the box was closed otherwise.
class ZVMessageBox : public ZVDialog
{
    Q_OBJECT
public:
    static int information(const QString& title, const QString& text, const QStringList& buttons);
    // The same box, narrower, for short texts.
    static int information_shortString(const QString& title, const QString& text, const QStringList& buttons);

    // Test hook: while on, no box is shown; each call is recorded and answered
    // at once with the next queued answer (0 when none is queued).
    struct Shown
    {
        QString title;
        QString text;
        QStringList buttons;
        bool shortString = false;
    };
    static void setTestMode(bool on);
    static void setNextAnswer(int answer);
    static QList<Shown> shownBoxes();
    static void clearShownBoxes();

private:
    ZVMessageBox(const QString& title, const QString& text, const QStringList& buttons, bool shortString);
    static int show(const QString& title, const QString& text, const QStringList& buttons, bool shortString);
};

} // namespace ZVControl
