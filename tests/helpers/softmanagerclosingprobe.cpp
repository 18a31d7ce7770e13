// The software manager on the shared start-up, driven as a user would, then
// closed from the header bar's close button once every wait asked for has
// begun. Arguments: the waits (comma-separated: "queue" queues the
// installer <state>/setup.exe; "command" uninstalls "Hold", whose
// uninstaller runs on; "child" uninstalls "Leave", whose uninstaller leaves
// a child running; "fill:N" closes while the uninstall page lists its
// programs, once N rows are bound; "full" closes once the uninstall page
// has listed all its programs; "open:MS" opens the uninstall page,
// notes "page-opened" in the state folder and closes MS ms later, by the
// clock: a window held meanwhile closes late; "scroll:N" turns the mouse
// wheel N clicks down the listed programs at 100 clicks a second, as a
// user's input queues up, and closes after the last; none: close at once), the fake runner's
// state folder, and a file written just before the close. The program's
// status is what the start-up returns; 2 when a wait never began, 3 when no
// window showed, 4 when the page's list was complete before N rows were seen,
// 5 when it was completed after the close: the close waited for the fill.
#include "common/application.h"
#include "headerbar.h"
#include "mainwindow.h"
#include "softactionthread.h"
#include "softlistview.h"
#include "softuninstalltab.h"
#include "uninstallsoftitem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace {

const qint64 kBeginMs = 120000;

qint64 number(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

QToolButton* headerButton(MainWindow* window, const QString& text, const QString& name = QString())
{
    HeaderBar* header = window->findChild<HeaderBar*>();
    for (QToolButton* button : header ? header->findChildren<QToolButton*>() : QList<QToolButton*>()) {
        if ((!text.isEmpty() && button->text() == text) || (!name.isEmpty() && button->objectName() == name))
            return button;
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    if (app.isRunning())
        return -1;
    const QStringList waits = QString::fromLocal8Bit(argc > 1 ? argv[1] : "").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString state = QString::fromLocal8Bit(argc > 2 ? argv[2] : "");
    const QString closingFile = QString::fromLocal8Bit(argc > 3 ? argv[3] : "");
    MainWindow* window = MainWindow::instance();

    if (waits.contains(QLatin1String("queue")) && actionThread)
        actionThread->addTask(1, state + QStringLiteral("/setup.exe"));
    QStringList uninstalls;
    if (waits.contains(QLatin1String("command")))
        uninstalls << QStringLiteral("Hold");
    if (waits.contains(QLatin1String("child")))
        uninstalls << QStringLiteral("Leave");
    int fillRows = 0;
    int openMs = -1;
    int wheelClicks = 0;
    for (const QString& wait : waits) {
        if (wait.startsWith(QLatin1String("fill:")))
            fillRows = wait.mid(5).toInt();
        if (wait.startsWith(QLatin1String("open:")))
            openMs = wait.mid(5).toInt();
        if (wait.startsWith(QLatin1String("scroll:")))
            wheelClicks = wait.mid(7).toInt();
    }
    bool filled = false;
    SoftUninstallTab* uninstallPage = window ? window->findChild<SoftUninstallTab*>() : nullptr;
    if (uninstallPage) {
        QObject::connect(uninstallPage, &SoftUninstallTab::loadingData, [&](bool loading) { filled = !loading; });
    }
    const bool full = waits.contains(QLatin1String("full"));
    if (!uninstalls.isEmpty() || fillRows > 0 || openMs >= 0 || wheelClicks > 0 || full) {
        if (QToolButton* page = headerButton(window, QStringLiteral("软件卸载")))
            page->click();
    }
    if (openMs >= 0) {
        QFile opened(state + QStringLiteral("/page-opened"));
        opened.open(QIODevice::WriteOnly);
    }

    QElapsedTimer clock;
    clock.start();
    qint64 childSeenAt = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The page lists the programs in the background: press each row's
        // button once it shows.
        for (UnInstallSoftItem* row : uninstalls.isEmpty() ? QList<UnInstallSoftItem*>() : window->findChildren<UnInstallSoftItem*>()) {
            if (row->software() && uninstalls.removeAll(row->software()->name())) {
                row->ensureContent(); // as when scrolled into sight
                row->findChild<QPushButton*>(QStringLiteral("uninstallBtn"))->click();
            }
        }
        bool begun = uninstalls.isEmpty();
        if (waits.contains(QLatin1String("queue")))
            begun = begun && QFile::exists(state + QStringLiteral("/installer-pid"));
        if (waits.contains(QLatin1String("command")))
            begun = begun && QFile::exists(state + QStringLiteral("/uninstaller-pid"));
        if (waits.contains(QLatin1String("child"))) {
            // The uninstaller has gone and been reaped: the row now waits for
            // the child it left, a moment after.
            const qint64 leaver = number(state + QStringLiteral("/leaver-pid"));
            const bool gone = QFile::exists(state + QStringLiteral("/child-pid")) && leaver > 0
                && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(leaver));
            if (gone && childSeenAt < 0)
                childSeenAt = clock.elapsed();
            begun = begun && gone && clock.elapsed() - childSeenAt >= 500;
        }
        if (fillRows > 0) {
            // The poll runs between the rows the page binds.
            if (filled) {
                poll.stop();
                QCoreApplication::exit(4);
                return;
            }
            begun = begun && uninstallPage && uninstallPage->softListView->count() >= fillRows;
        }
        if (openMs >= 0)
            begun = begun && clock.elapsed() >= openMs;
        if (wheelClicks > 0)
            begun = begun && filled && uninstallPage->softListView->count() > 0;
        if (full)
            begun = begun && filled;
        if (!begun) {
            // A sanitizer's build on a loaded machine lists the programs
            // many times slower than a user's.
            if (clock.elapsed() > kBeginMs) {
                poll.stop();
                QCoreApplication::exit(2);
            }
            return;
        }
        poll.stop();
        if (!window->isVisible()) {
            QCoreApplication::exit(3);
            return;
        }
        QToolButton* close = headerButton(window, QString(), QStringLiteral("windowCloseButton"));
        if (wheelClicks > 0) {
            // The clicks come from another thread, as from the window system:
            // they queue up however slowly the window takes them, and so does
            // the close after them.
            QWidget* viewport = uninstallPage->softListView->findChild<QScrollArea*>()->viewport();
            const QPointF at(viewport->width() / 2, viewport->height() / 2);
            QThread* user = QThread::create([=] {
                for (int i = 0; i < wheelClicks; ++i) {
                    QCoreApplication::postEvent(viewport, new QWheelEvent(at, viewport->mapToGlobal(at.toPoint()), QPoint(),
                                                                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                                                          Qt::NoScrollPhase, false));
                    QThread::msleep(10);
                }
                QFile closing(closingFile);
                closing.open(QIODevice::WriteOnly);
                closing.close();
                QMetaObject::invokeMethod(close, "click", Qt::QueuedConnection);
            });
            QObject::connect(user, &QThread::finished, user, &QObject::deleteLater);
            user->start();
            return;
        }
        QFile closing(closingFile);
        closing.open(QIODevice::WriteOnly);
        closing.close();
        close->click();
    });
    poll.start(20);
    const int status = app.exec();
    return status == 0 && fillRows > 0 && filled ? 5 : status;
}
