#pragma once

#include <QScrollArea>

// A scroll area whose viewport margins can be set from outside (room for a
// column-header band above the scrolled rows).
class ScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScrollArea(QWidget* parent = nullptr);

    virtual void setViewportMargins(int left, int top, int right, int bottom);
};
