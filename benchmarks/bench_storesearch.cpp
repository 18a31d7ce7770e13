// The store page's search against a bare loop: a generated catalogue of
// 50,000 entries is read from the cache by the real store page, then each
// query is timed from the search (what Return starts) to its first page
// shown, against a case-insensitive QString::contains loop over the same
// names. Medians of the same number of runs, taken in turns. Run by hand:
//   build/benchmarks/bench_storesearch [runs, default 9] [entries, default 50000]

#include "samplecatalogue.h"

#include "catalogue.h"
#include "softstoretab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double elapsedMs(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // No server: the page shows the cached catalogue and stays with it.
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(dir.path()));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    const int entries = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 50000;
    {
        QFile ini(dir.filePath(QStringLiteral("zvcore.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[server]\nhost=\n") < 0)
            return 1;
    }
    QDir::setCurrent(dir.path());
    if (!SampleCatalogue::writeCache(CatalogueCache::defaultPath(), entries))
        return 1;

    SoftStoreTab page;
    page.resize(900, 600);
    page.show();
    // A user sees the page before typing: the event loop runs meanwhile.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The cached entries are all in (read after the first draw).
    Catalogue::completeFill();
    QStringList names;
    QList<int> ids;
    for (ZVModel::Software* s : softwareMaps.value(Catalogue::allSoftwareKey)) {
        names << s->name();
        ids << s->id;
    }
    if (names.size() != entries)
        return 1;

    QTextStream out(stdout);
    // The first search after the page is shown: the names it reads are
    // folded once, in idle time after the first draw. Timed on its own.
    const double firstMs = elapsedMs([&] { page.on_searchSoft(QStringLiteral("no such name")); });
    QCoreApplication::processEvents();
    out << "first search after the page is shown: " << QString::number(firstMs, 'f', 2) << " ms\n";
    out << "store search over " << entries << " names, median of " << runs << " runs\n";
    out << "query              found   loop ms  search ms  ratio\n";
    const QStringList queries = {QStringLiteral("示例"), QStringLiteral("软件 1"), QStringLiteral("4242"),
                                 QStringLiteral("no such name")};
    double worst = 0;
    for (const QString& query : queries) {
        QVector<double> loop, search;
        QList<int> expected;
        for (int r = 0; r < runs; ++r) {
            int found = 0;
            loop << elapsedMs([&] {
                for (const QString& name : qAsConst(names)) {
                    if (name.contains(query, Qt::CaseInsensitive))
                        ++found;
                }
            });
            search << elapsedMs([&] { page.on_searchSoft(query); });
            // The event loop runs between two searches, as it does while a
            // user types.
            QCoreApplication::processEvents();
            if (r == 0) {
                for (int i = 0; i < names.size(); ++i) {
                    if (names.at(i).contains(query, Qt::CaseInsensitive))
                        expected << ids.at(i);
                }
                if (found != expected.size())
                    return 1;
            }
        }
        // The same entries, in the same (ascending id) order.
        if (softwareMaps.value(Catalogue::searchKey).keys() != expected) {
            out << "search result differs from the loop's for " << query << "\n";
            return 1;
        }
        const double ratio = median(search) / median(loop);
        worst = std::max(worst, ratio);
        out << qSetFieldWidth(17) << left << query << qSetFieldWidth(7) << right << expected.size()
            << qSetFieldWidth(10) << QString::number(median(loop), 'f', 2) << qSetFieldWidth(11)
            << QString::number(median(search), 'f', 2) << qSetFieldWidth(7) << QString::number(ratio, 'f', 2)
            << qSetFieldWidth(0) << "\n";
    }
    out << "worst ratio search / loop: " << QString::number(worst, 'f', 2) << "\n";
    return 0;
}
