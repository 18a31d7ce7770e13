// The uninstall page with many installed programs, as a user meets it: the
// scan, then the rows bound and the list drawn (the page saying "您安装了 N
// 款软件"), what the process's memory grew by a row, the time to free the
// page (what a close at the end of the fill waits for), the CPU the process
// spends afterwards while nobody touches it, with the page shown and with it
// hidden, and the time a wheel click down the list takes (rows coming into
// sight make their labels; 300 clicks, each handled before the next). Offscreen unless QT_QPA_PLATFORM says otherwise, with the
// program's stylesheet. Run by hand:
//   build/benchmarks/bench_uninstallpage [programs...] (default 200 2000 4000 20000)
// A fill still unfinished after 300 s is reported as such.

#include "sampleregistry.h"
#include "softthread.h"
#include "softuninstalltab.h"
#include "../tests/support/procstatus.h"

#include "zvcore/core/stylesheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QScrollArea>
#include <QTimer>
#include <QWheelEvent>

#include <ctime>

namespace {

// Process CPU time over wall time while the event loop runs for ms, in %.
double idleCpu(int ms)
{
    QCoreApplication::processEvents();
    const std::clock_t cpu = std::clock();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (std::clock() - cpu) / CLOCKS_PER_SEC / (wall.nsecsElapsed() / 1e9);
}

// Milliseconds a wheel click down the page's list takes, up to what it
// brought into sight drawn.
double wheelClickMs(SoftUninstallTab* page, int clicks)
{
    QWidget* viewport = page->findChild<QScrollArea*>()->viewport();
    const QPointF at(viewport->width() / 2, viewport->height() / 2);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < clicks; ++i) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        QCoreApplication::processEvents();
    }
    return timer.nsecsElapsed() / 1e6 / clicks;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFile qss(QStringLiteral("://resources/qss/common.qss"));
    if (!qss.open(QIODevice::ReadOnly))
        return 1;
    app.setStyleSheet(ZVCore::Stylesheets::initial + QString::fromUtf8(qss.readAll()));
    qRegisterMetaType<QList<ZVModel::Software*>>("QList<Software*>");

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << qMax(1, atoi(argv[i]));
    if (counts.isEmpty())
        counts = {200, 2000, 4000, 20000};

    QTextStream out(stdout);
    out << "programs  listed  scan s  fill s  fill CPU s  ms/row  KB/row  free s  idle CPU shown %  idle CPU hidden %  ms/wheel click\n";
    for (int count : counts) {
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        SampleRegistry::preparePrefix(dir.path());
        // The tenth that are system components are left out: count listed.
        if (!SampleRegistry::writeFile(dir.path() + QStringLiteral("/system.reg"),
                                       SampleRegistry::registryText(count * 10 / 9 + 1)))
            return 1;

        QElapsedTimer timer;
        timer.start();
        const QList<ZVModel::Software*> entries = ZVThread::SoftThread(nullptr).scanInstalledSoftware();
        const double scanSeconds = timer.nsecsElapsed() / 1e9;

        auto* page = new SoftUninstallTab;
        page->resize(950, 620);
        page->show();
        QCoreApplication::processEvents();
        bool listed = false;
        QEventLoop loop;
        QObject::connect(page, &SoftUninstallTab::loadingData, &loop, [&](bool loading) {
            if (!loading) {
                listed = true;
                loop.quit();
            }
        });
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        const qint64 rssBefore = processStatusKb("VmRSS");
        timer.restart();
        const std::clock_t cpu = std::clock();
        // The scan's result, as the page receives it from the scan thread.
        QMetaObject::invokeMethod(page, "on_uninstllsoftlist_result", Qt::QueuedConnection,
                                  Q_ARG(QList<Software*>, entries));
        loop.exec();
        // Up to the list drawn.
        QCoreApplication::processEvents();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        const qint64 rssAfter = processStatusKb("VmRSS");
        const int rows = page->softwareList.size();
        out << QString::number(count).leftJustified(10) << QString::number(rows).leftJustified(8)
            << QString::number(scanSeconds, 'f', 2).leftJustified(8)
            << (listed ? QString::number(seconds, 'f', 2) : QStringLiteral(">300")).leftJustified(8)
            << QString::number(cpuSeconds, 'f', 2).leftJustified(12)
            << QString::number(rows ? 1000 * seconds / rows : 0, 'f', 3).leftJustified(8)
            << QString::number(rows ? double(rssAfter - rssBefore) / rows : 0, 'f', 1).leftJustified(8);
        out.flush();
        const double shown = idleCpu(3000);
        const double wheelMs = wheelClickMs(page, 300);
        page->hide();
        const double hidden = idleCpu(3000);
        timer.restart();
        delete page;
        out << QString::number(timer.nsecsElapsed() / 1e9, 'f', 2).leftJustified(8)
            << QString::number(shown, 'f', 1).leftJustified(18) << QString::number(hidden, 'f', 1).leftJustified(19)
            << QString::number(wheelMs, 'f', 2) << "\n";
        out.flush();
    }
    return 0;
}
