// Catalogue at scale: builds catalogues of growing size, writes each as the
// cache, then times reading the file raw, parsing it, the first fill of the
// program-wide lists from it (as at start, the parsed entries taken over) and
// a refill (as a refresh does, into the copies that exist). Every column is
// the median of the same number of runs, and nothing is freed inside a timed
// part. The per-entry columns, and the last line against 6,250 entries, show
// whether the work grows linearly. Run by hand:
//   build/benchmarks/bench_catalogue [repetitions, default 5]

#include "samplecatalogue.h"

#include "catalogue.h"

#include "zvcore/model/softwarelists.h"
#include "zvcore/net/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Milliseconds of run() alone; prepare() and cleanup() stay outside.
double medianOf(int n, const std::function<void()>& prepare, const std::function<void()>& run,
                const std::function<void()>& cleanup)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        cleanup();
    }
    return median(ms);
}

void none() {}

// The lists emptied, with the categories: what a fill starts from.
void resetCatalogue(ZVModel::Message* cache)
{
    Catalogue::resetLists();
    Catalogue::addCategories(cache->parameters()->value<ZVModel::SoftwareCategories>(0)->value());
    Catalogue::resetSoftwares();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    QTextStream out(stdout);
    out << "median of " << n << " runs each\n";
    out << "entries  cache MB  write ms  raw read ms  parse ms  fill ms  refill ms   parse ns/entry  fill ns/entry"
           "  refill ns/entry\n";
    const int sizes[] = {6250, 12500, 25000, 50000, 100000};
    // Ids never repeat between caches: each first fill makes copies anew.
    int nextId = 1;
    double base[3] = {0, 0, 0};
    double last[3] = {0, 0, 0};
    for (int size : sizes) {
        const QString path = dir.filePath(QStringLiteral("cache/software"));
        CatalogueCache cache(path);
        std::unique_ptr<ZVModel::Message> categories(SampleCatalogue::categoryReply());
        std::unique_ptr<ZVModel::Message> softwares(SampleCatalogue::softwareReply(size, nextId));
        const double write = medianOf(n, none, [&] {
            cache.keepCategoryReply(categories.get());
            cache.writeSoftwareReply(softwares.get());
        }, none);
        const double cacheMb = QFileInfo(path).size() / 1048576.0;

        QByteArray raw;
        const double rawRead = medianOf(n, none, [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            raw = file.readAll();
        }, [&] { raw.clear(); });

        std::unique_ptr<ZVModel::Message> read;
        const double parse = medianOf(n, none, [&] { read.reset(cache.read()); }, [&] {
            if (!read || read->parameters()->value<ZVModel::Softwares>(1)->value().size() != size) {
                out << "cache did not read back\n";
                ::exit(1);
            }
            read.reset();
        });

        // A first fill takes over the parsed entries, so each run fills from
        // a cache of ids of its own.
        std::unique_ptr<ZVModel::Message> fresh;
        const double fill = medianOf(n, [&] {
            SampleCatalogue::writeCache(path, size, nextId);
            nextId += size;
            fresh.reset(cache.read());
            resetCatalogue(fresh.get());
        }, [&] { Catalogue::addSoftwares(fresh->parameters()->value<ZVModel::Softwares>(1)); }, [&] {
            if (storeSoftwares.size() != size || softwareMaps.value(0).size() != size) {
                out << "fill lost entries\n";
                ::exit(1);
            }
            fresh.reset();
        });

        // A refresh fills from a reply it keeps: into the copies made last.
        const QList<ZVModel::Software*> lastEntries = storeSoftwares;
        std::unique_ptr<ZVModel::Softwares> again(new ZVModel::Softwares());
        for (const ZVModel::Software* s : lastEntries)
            again->append(s->clone());
        const double refill = medianOf(n, [&] { resetCatalogue(categories.get()); },
                                       [&] { Catalogue::addSoftwares(again->value()); }, none);
        if (storeSoftwares != lastEntries) {
            out << "refill did not reuse the copies\n";
            return 1;
        }

        const double perEntry[3] = {parse * 1e6 / size, fill * 1e6 / size, refill * 1e6 / size};
        out << qSetFieldWidth(7) << size << qSetFieldWidth(10) << QString::number(cacheMb, 'f', 2)
            << qSetFieldWidth(10) << QString::number(write, 'f', 1) << qSetFieldWidth(13)
            << QString::number(rawRead, 'f', 1) << qSetFieldWidth(10) << QString::number(parse, 'f', 1)
            << qSetFieldWidth(9) << QString::number(fill, 'f', 1) << qSetFieldWidth(11)
            << QString::number(refill, 'f', 1) << qSetFieldWidth(17) << QString::number(perEntry[0], 'f', 0)
            << qSetFieldWidth(15) << QString::number(perEntry[1], 'f', 0) << qSetFieldWidth(17)
            << QString::number(perEntry[2], 'f', 0) << qSetFieldWidth(0) << "\n";
        out.flush();
        for (int i = 0; i < 3; ++i) {
            if (size == sizes[0])
                base[i] = perEntry[i];
            last[i] = perEntry[i];
        }
    }
    // 1.00 is linear growth.
    out << "cost per entry at 100,000 against 6,250: parse " << QString::number(last[0] / base[0], 'f', 2)
        << ", fill " << QString::number(last[1] / base[1], 'f', 2) << ", refill "
        << QString::number(last[2] / base[2], 'f', 2) << "\n";
    return 0;
}
