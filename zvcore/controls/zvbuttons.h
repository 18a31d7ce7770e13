#pragma once

#include <QCheckBox>
#include <QPushButton>

namespace ZVControl {

class ZVPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZVPushButton(QWidget* parent = nullptr);
    ZVPushButton(const QString& text, QWidget* parent = nullptr);

    // Extra space between letters, in pixels.
    void setLetterSpacing(int pixels);
};

class ZVCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit ZVCheckBox(QWidget* parent = nullptr);
};

} // namespace ZVControl
