#pragma once

#include <QWidget>

namespace ZVControl {

// A plain widget that paints its stylesheet background and reports presses.
class ZVWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ZVWidget(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace ZVControl
