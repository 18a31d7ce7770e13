// The software manager started as its main() starts it, then driven as a
// user would: once the catalogue is in, it downloads one entry (found by a
// search for its name), waits until the download has finished and its
// installer has run, and closes from the header bar's close button.
// Arguments: the entry's id and name, and a file that is there once the
// installer has run. The status is what the start-up
// returns; 2 when the download did not finish within a minute.
#include "common/application.h"
#include "catalogue.h"
#include "downloadmanagertab.h"
#include "headerbar.h"
#include "mainwindow.h"
#include "softactionthread.h"
#include "softitem.h"
#include "softstoretab.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

int main(int argc, char* argv[])
{
    Application::keepMessagesInLog();
    Application app(argc, argv);
    if (app.isRunning())
        return -1;
    const int id = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    const QString name = QString::fromUtf8(argc > 2 ? argv[2] : "");
    const QString ran = QString::fromLocal8Bit(argc > 3 ? argv[3] : "");
    MainWindow* window = MainWindow::instance();
    SoftStoreTab* store = window ? window->findChild<SoftStoreTab*>() : nullptr;
    DownloadManagerTab* downloads = window ? window->findChild<DownloadManagerTab*>() : nullptr;
    if (!store || !downloads)
        return 3;

    enum { Catalogue, Row, Finish } stage = Catalogue;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > 60000) {
            poll.stop();
            QCoreApplication::exit(2);
            return;
        }
        switch (stage) {
        case Catalogue:
            for (const ZVModel::Software* software : qAsConst(storeSoftwares)) {
                if (software->id == id) {
                    store->on_searchSoft(name);
                    stage = Row;
                }
            }
            return;
        case Row:
            for (SoftItem* row : store->findChildren<SoftItem*>()) {
                if (row->software() && row->software()->id == id && row->isVisible()) {
                    row->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn"))->click();
                    stage = Finish;
                }
            }
            return;
        case Finish:
            if (downloads->finishedSoftwares().isEmpty() || (actionThread && actionThread->hasTask(id))
                || !QFileInfo::exists(ran))
                return;
            poll.stop();
            for (QToolButton* button : window->findChild<HeaderBar*>()->findChildren<QToolButton*>()) {
                if (button->objectName() == QLatin1String("windowCloseButton"))
                    button->click();
            }
            return;
        }
    });
    poll.start(50);
    return app.exec();
}
