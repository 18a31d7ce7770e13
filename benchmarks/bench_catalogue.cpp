// Catalogue at scale: builds catalogues of growing size, writes each as the
// cache, then times reading it back and filling the program-wide lists.
// The 50,000-entry row is the one that matters; the per-entry columns show
// whether the work grows linearly. Run by hand:
//   build/benchmarks/bench_catalogue [repetitions, default 5]

#include "catalogue.h"

#include "zvcore/model/softwarelists.h"
#include "zvcore/net/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kCategories = 21;

ZVModel::Message* categoryReply()
{
    auto* list = new ZVModel::SoftwareCategories();
    for (int id = 1; id <= kCategories; ++id) {
        auto* c = new ZVModel::SoftwareCategory();
        c->id = id;
        c->count = 1000;
        c->setName(QStringLiteral("分类 %1").arg(id));
        list->append(c);
    }
    auto* m = new ZVModel::Message(6005);
    m->parameters()->insert(0, list);
    return m;
}

// Entries shaped like real ones: every text field filled.
ZVModel::Message* softwareReply(int count, int firstId)
{
    auto* list = new ZVModel::Softwares();
    list->reserve(count);
    for (int i = 0; i < count; ++i) {
        const int id = firstId + i;
        auto* s = new ZVModel::Software();
        s->id = id;
        s->categoryId = 1 + i % kCategories;
        s->size = 1048576 + qint64(i) * 4096;
        s->estimatedSize = 20480 + i % 1000;
        s->setName(QStringLiteral("示例软件 %1").arg(id));
        s->setVersion(QStringLiteral("%1.%2.%3").arg(1 + i % 9).arg(i % 17).arg(i % 101));
        s->setProductCode(QStringLiteral("{%1-ZV00-4000-8000-000000000000}").arg(id, 8, 16, QLatin1Char('0')));
        s->setPublisher(QStringLiteral("Publisher %1").arg(i % 300));
        s->setFileUrl(QStringLiteral("http://127.0.0.1:18080/packages/%1-setup.exe").arg(id));
        s->setDescription(QStringLiteral("这是第 %1 个示例软件，用于测量软件仓库缓存的读取和分类。").arg(id));
        s->setWebsite(QStringLiteral("https://example.org/soft/%1").arg(id));
        s->setFeature(QStringLiteral("http://127.0.0.1:18080/images/softicon/%1.png").arg(id));
        s->setUpdateDate(QStringLiteral("2024-06-02"));
        list->append(s);
    }
    auto* m = new ZVModel::Message(6006);
    m->parameters()->insert(0, list);
    return m;
}

// The best of n runs, in milliseconds.
double best(int n, const std::function<void()>& run)
{
    double result = 1e300;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        result = std::min(result, timer.nsecsElapsed() / 1e6);
    }
    return result;
}

void fill(ZVModel::Message* cache)
{
    Catalogue::resetLists();
    Catalogue::addCategories(cache->parameters()->value<ZVModel::SoftwareCategories>(0)->value());
    Catalogue::resetSoftwares();
    Catalogue::addSoftwares(cache->parameters()->value<ZVModel::Softwares>(1)->value());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    QTextStream out(stdout);
    out << "entries  cache MB  write ms  read ms  first fill ms  refill ms   read ns/entry  fill ns/entry\n";
    const int sizes[] = {6250, 12500, 25000, 50000, 100000};
    int firstId = 1;
    double readPerEntry50k = 0, fillPerEntry50k = 0;
    for (int size : sizes) {
        std::unique_ptr<ZVModel::Message> categories(categoryReply());
        std::unique_ptr<ZVModel::Message> softwares(softwareReply(size, firstId));
        firstId += size;

        CatalogueCache cache(dir.filePath(QStringLiteral("cache/software")));
        const double write = best(repetitions, [&] {
            cache.keepCategoryReply(categories.get());
            cache.writeSoftwareReply(softwares.get());
        });
        const double cacheMb = QFileInfo(cache.path()).size() / 1048576.0;

        std::unique_ptr<ZVModel::Message> read;
        const double readMs = best(repetitions, [&] { read.reset(cache.read()); });
        if (!read || read->parameters()->value<ZVModel::Softwares>(1)->value().size() != size) {
            out << "cache did not read back\n";
            return 1;
        }
        // The first fill makes the copies; later ones reuse them.
        const double firstFill = best(1, [&] { fill(read.get()); });
        const double refill = best(repetitions, [&] { fill(read.get()); });
        if (storeSoftwares.size() != size || softwareMaps.value(0).size() != size) {
            out << "fill lost entries\n";
            return 1;
        }

        out << qSetFieldWidth(7) << size << qSetFieldWidth(10) << QString::number(cacheMb, 'f', 2)
            << qSetFieldWidth(10) << QString::number(write, 'f', 1) << qSetFieldWidth(9)
            << QString::number(readMs, 'f', 1) << qSetFieldWidth(15) << QString::number(firstFill, 'f', 1)
            << qSetFieldWidth(11) << QString::number(refill, 'f', 1) << qSetFieldWidth(16)
            << QString::number(readMs * 1e6 / size, 'f', 0) << qSetFieldWidth(15)
            << QString::number(refill * 1e6 / size, 'f', 0) << qSetFieldWidth(0) << "\n";
        out.flush();
        if (size == 50000) {
            readPerEntry50k = readMs / size;
            fillPerEntry50k = refill / size;
        } else if (size == 100000) {
            // 1.0 is linear growth from 50,000 to 100,000 entries.
            out << "cost per entry at 100,000 against 50,000: read " << QString::number(readMs / size / readPerEntry50k, 'f', 2)
                << ", fill " << QString::number(refill / size / fillPerEntry50k, 'f', 2) << "\n";
        }
    }
    return 0;
}
