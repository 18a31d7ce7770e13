#pragma once

#include "zvcore/core/threadqueue.h"

#include "zvcore/controls/zvwidget.h"

class QLabel;

// The one-line status text under the pages.
class StatusBar : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    void setText(QString text);
    QString text() const;

private:
    QLabel* m_label;
};

// The status bar of the main window; the store page writes its texts here.
// Null while no status bar exists.
extern StatusBar* statusBar;

// Sets the status bar's text from any thread: the text reaches it on the
// GUI thread, through queue (an object of that thread), unless the queue or
// the status bar is gone by then.
void showStatusLater(ZVCore::ThreadQueue& queue, const QString& text);
