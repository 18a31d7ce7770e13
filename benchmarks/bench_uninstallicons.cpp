// The uninstall page with 300 programs whose icons are hostile or huge, as a
// user meets it: the list shown, then scrolled to the end in 40 steps. For
// each kind of icon: the fill's time, the longest the GUI thread went
// without handling its events (from the fill to a few seconds after the
// scroll), the process's peak memory, and the time to free the page and
// the icon reader after the scroll (what a close waits for). Each kind runs
// in a process of its own, so that each peak is its own. Offscreen, with
// the program's stylesheet. Run by hand:
//   build/benchmarks/bench_uninstallicons [kinds...]
// Kinds: small (one 32-pixel icon), missing (a group naming 65,535 ids
// that a 3,900-image table lacks), repeated (one tiny image named 65,535
// times), large (one 4000-pixel PNG icon in a program), large-each (a
// 4000-pixel PNG file for each program).

#include "iconpictures.h"
#include "softlistview.h"
#include "softthread.h"
#include "softuninstalltab.h"
#include "../tests/support/peiconfixture.h"
#include "../tests/support/procstatus.h"
#include "../tests/support/registryfixture.h"

#include "zvcore/core/stylesheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>

namespace {

const int kPrograms = 300;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runKind(const QString& kind)
{
    QFile qss(QStringLiteral("://resources/qss/common.qss"));
    if (!qss.open(QIODevice::ReadOnly))
        return 1;
    qApp->setStyleSheet(ZVCore::Stylesheets::initial + QString::fromUtf8(qss.readAll()));
    qRegisterMetaType<QList<ZVModel::Software*>>("QList<Software*>");

    RegistryFixture registry;
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(registry.prefix()));
    QByteArray program;
    if (kind == QLatin1String("small"))
        program = PeIconFixture::onePng(32, qRgb(0, 0, 255)).build();
    else if (kind == QLatin1String("missing"))
        program = PeIconFixture::missingIdsOverALargeTable().build();
    else if (kind == QLatin1String("repeated"))
        program = PeIconFixture::oneImageNamedOverAndOver().build();
    else if (kind == QLatin1String("large"))
        program = PeIconFixture::onePng(4000, qRgb(0, 255, 0)).build();
    else if (kind == QLatin1String("large-each"))
        program = PeIconFixture::png(4000, qRgb(0, 255, 0));
    else
        return 1;
    const bool each = kind == QLatin1String("large-each");
    for (int i = 0; i < kPrograms; ++i) {
        const QString file = each ? QStringLiteral("Icons/app%1.png").arg(i) : QStringLiteral("Icons/app.exe");
        if (i == 0 || each)
            registry.addFile(file, program);
        registry.addUninstall(true, QStringLiteral("P%1").arg(i),
                              {{QStringLiteral("DisplayName"), RegistryFixture::str(QStringLiteral("Program %1").arg(i, 3, 10, QLatin1Char('0')))},
                               {QStringLiteral("DisplayIcon"), RegistryFixture::str(QStringLiteral("C:\\") + QString(file).replace(QLatin1Char('/'), QLatin1Char('\\')))},
                               {QStringLiteral("UninstallString"), RegistryFixture::str(QStringLiteral("C:\\P\\u.exe"))}});
    }
    if (!registry.write())
        return 1;
    program.clear();
    // The peak from here on: the fixtures' pictures were large.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
    clearRefs.close();
    const QList<ZVModel::Software*> entries = ZVThread::SoftThread(nullptr).scanInstalledSoftware();

    // The longest the event loop went without turning.
    QElapsedTimer beat;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStall = qMax(longestStall, beat.restart());
    });

    auto* page = new SoftUninstallTab;
    page->resize(950, 620);
    page->show();
    QCoreApplication::processEvents();
    QEventLoop filled;
    QObject::connect(page, &SoftUninstallTab::loadingData, &filled, [&](bool loading) {
        if (!loading)
            filled.quit();
    });
    QTimer::singleShot(300000, &filled, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    beat.start();
    heartbeat.start();
    QMetaObject::invokeMethod(page, "on_uninstllsoftlist_result", Qt::QueuedConnection, Q_ARG(QList<Software*>, entries));
    filled.exec();
    const double fillSeconds = timer.nsecsElapsed() / 1e9;
    runFor(2000);
    auto* bar = page->softListView->findChild<QScrollArea*>()->verticalScrollBar();
    for (int step = 1; step <= 40; ++step) {
        bar->setValue(bar->maximum() * step / 40);
        runFor(25);
    }
    const double scrolledSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    delete page;
    delete IconPictures::instance();
    const double closeSeconds = timer.nsecsElapsed() / 1e9;
    heartbeat.stop();

    QTextStream out(stdout);
    out << kind.leftJustified(12) << QString::number(fillSeconds, 'f', 2).leftJustified(8)
        << QString::number(scrolledSeconds, 'f', 2).leftJustified(12) << QString::number(longestStall).leftJustified(16)
        << QString::number(processStatusKb("VmHWM") / 1024).leftJustified(14) << QString::number(closeSeconds, 'f', 3) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList kinds = app.arguments().mid(1);
    if (kinds.size() == 2 && kinds.first() == QLatin1String("--kind"))
        return runKind(kinds.last());
    if (kinds.isEmpty())
        kinds = QStringList{"small", "missing", "repeated", "large", "large-each"};
    QTextStream out(stdout);
    out << "icons       fill s  scrolled s  longest stall ms  peak RSS MB   close s\n";
    out.flush();
    for (const QString& kind : kinds) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--kind"), kind});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            out << kind << ": failed\n";
        out.flush();
    }
    return 0;
}
