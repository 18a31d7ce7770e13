#pragma once

#include <QLabel>

namespace ZVControl {

// A label that reports presses.
class ZVLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZVLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A label shown as a link: pointing-hand cursor, reports presses.
class ZVLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZVLinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace ZVControl
