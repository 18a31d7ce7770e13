// The driver tool on the shared start-up, driven as a user would: every
// driver checked, the one-key backup pressed, and the window closed as soon
// as devcon runs (when the file named by the first argument appears). The
// file named by the second argument is written just before the close. The
// program's status is what the start-up returns.
#include "common/application.h"
#include "mainwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTimer>

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    if (app.isRunning())
        return -1;
    const QString runningFile = QString::fromLocal8Bit(argc > 1 ? argv[1] : "");
    const QString closingFile = QString::fromLocal8Bit(argc > 2 ? argv[2] : "");

    MainWindow* window = MainWindow::instance();
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("全选"))
            box->click();
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("一键备份"))
            button->click();
    }

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFile::exists(runningFile))
            return;
        poll.stop();
        QFile closing(closingFile);
        closing.open(QIODevice::WriteOnly);
        closing.close();
        window->close();
    });
    poll.start(20);
    return app.exec();
}
