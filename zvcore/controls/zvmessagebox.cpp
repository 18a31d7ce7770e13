#include "zvcore/controls/zvmessagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QVBoxLayout>

namespace ZVControl {

namespace {

struct TestHook
{
    bool on = false;
    QQueue<int> answers;
    QList<ZVMessageBox::Shown> shown;
};

TestHook& testHook()
{
    static TestHook hook;
    return hook;
}

} // namespace

ZVMessageBox::ZVMessageBox(const QString& title, const QString& text, const QStringList& buttons, bool shortString)
    : ZVDialog(nullptr)
{
    setObjectName(QStringLiteral("ZVMessageBox"));
    setWindowTitle(title);
    setShowLogo(false);
    setModal(true);

    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("ZVMessageBoxText"));
    label->setWordWrap(!shortString);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = new QPushButton(buttons.at(i), this);
        b->setObjectName(QStringLiteral("ZVMessageBoxButton"));
        // Button i ends the box with i + 1, so that 0 stays "closed".
        connect(b, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        if (i == 0)
            b->setDefault(true);
        buttonRow->addWidget(b);
    }
    buttonRow->addStretch();

    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 12, 16, 12);
    content->addWidget(label, 1);
    content->addLayout(buttonRow);
    frameLayout()->addLayout(content);
    setMinimumWidth(shortString ? 260 : 380);
}

int ZVMessageBox::show(const QString& title, const QString& text, const QStringList& buttons, bool shortString)
{
    TestHook& hook = testHook();
    if (hook.on) {
        hook.shown.append(Shown{title, text, buttons, shortString});
        return hook.answers.isEmpty() ? 0 : hook.answers.dequeue();
    }
    ZVMessageBox box(title, text, buttons, shortString);
    return box.exec() - 1;
}

int ZVMessageBox::information(const QString& title, const QString& text, const QStringList& buttons)
{
    return show(title, text, buttons, false);
}

int ZVMessageBox::information_shortString(const QString& title, const QString& text, const QStringList& buttons)
{
    return show(title, text, buttons, true);
}

void ZVMessageBox::setTestMode(bool on)
{
    testHook().on = on;
    testHook().answers.clear();
    testHook().shown.clear();
}

void ZVMessageBox::setNextAnswer(int answer)
{
    testHook().answers.enqueue(answer);
}

QList<ZVMessageBox::Shown> ZVMessageBox::shownBoxes()
{
    return testHook().shown;
}

void ZVMessageBox::clearShownBoxes()
{
    testHook().shown.clear();
}

} // namespace ZVControl
