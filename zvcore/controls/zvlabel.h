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

// A tool tip for text from outside (a server, the registry, an INF): Qt
// draws a tip that looks like markup as markup, so such text is escaped.
QString plainToolTip(const QString& text);

} // namespace ZVControl
