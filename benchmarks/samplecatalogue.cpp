#include "samplecatalogue.h"

#include "catalogue.h"

#include "zvcore/model/softwarelists.h"

#include <memory>

namespace SampleCatalogue {

ZVModel::Message* categoryReply()
{
    auto* list = new ZVModel::SoftwareCategories();
    for (int id = 1; id <= categoryCount; ++id) {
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

ZVModel::Message* softwareReply(int count, int firstId)
{
    auto* list = new ZVModel::Softwares();
    list->reserve(count);
    for (int i = 0; i < count; ++i) {
        const int id = firstId + i;
        auto* s = new ZVModel::Software();
        s->id = id;
        s->categoryId = 1 + i % categoryCount;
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

bool writeCache(const QString& path, int count, int firstId)
{
    std::unique_ptr<ZVModel::Message> categories(categoryReply());
    std::unique_ptr<ZVModel::Message> softwares(softwareReply(count, firstId));
    CatalogueCache cache(path);
    cache.keepCategoryReply(categories.get());
    return cache.writeSoftwareReply(softwares.get());
}

} // namespace SampleCatalogue
