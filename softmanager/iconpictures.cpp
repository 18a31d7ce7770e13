#include "iconpictures.h"

#include "uninstallsoftitem.h"

#include "zvcore/core/commonfunc.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QVariant>

namespace {

// Pictures kept for rows to share, by the bytes of their pixels and what a
// kept picture costs besides (a file without one costs that alone).
const int maxSharedPictureBytes = 8 * 1024 * 1024;
const int pictureOverhead = 1024;
// The file a label is to show, kept on the label.
const char* const kPathProperty = "zvIconPath";
const char* const kDefaultIcon = "://resources/images/TabWidget/defaultIcon.png";

} // namespace

IconPictures* IconPictures::instance()
{
    static QPointer<IconPictures> pictures;
    if (!pictures)
        pictures = new IconPictures(QCoreApplication::instance());
    return pictures;
}

IconPictures::IconPictures(QObject* parent)
    : QObject(parent)
    , m_pictures(maxSharedPictureBytes)
{
    m_thread = std::thread([this] { run(); });
}

IconPictures::~IconPictures()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

QPixmap IconPictures::defaultPicture()
{
    // Loaded once: each load looks at the resource's time, and thousands of
    // rows show it.
    static const QPixmap* const picture = new QPixmap(QString::fromLatin1(kDefaultIcon));
    return *picture;
}

IconPictures::Stamp IconPictures::stampOf(const QString& path)
{
    const QFileInfo info(ZVCore::CommonFunc::hostPath(path));
    Stamp stamp;
    if (info.exists()) {
        stamp.modified = info.lastModified();
        stamp.size = info.size();
    }
    return stamp;
}

QPixmap IconPictures::store(const QString& path, const Stamp& stamp, const QImage& image)
{
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    const qint64 cost = pictureOverhead + (image.isNull() ? 0 : image.sizeInBytes());
    m_pictures.insert(path, new Picture{stamp, pixmap}, static_cast<int>(qMin<qint64>(cost, maxSharedPictureBytes)));
    return pixmap;
}

void IconPictures::show(QLabel* label, const QString& path)
{
    label->setProperty(kPathProperty, path);
    const Picture* known = path.isEmpty() ? nullptr : m_pictures.object(path);
    const QPixmap shown = known && !known->pixmap.isNull() ? known->pixmap : defaultPicture();
    if (label->pixmap(Qt::ReturnByValue).cacheKey() != shown.cacheKey())
        label->setPixmap(shown);
    if (path.isEmpty())
        return;
    // One read of a file at a time, whatever number of rows show it.
    const bool asked = m_waiting.contains(path);
    QList<QPointer<QLabel>>& waiting = m_waiting[path];
    if (!waiting.contains(label))
        waiting.append(label);
    if (asked)
        return;
    Job job;
    job.path = path;
    if (known) {
        job.known = true;
        job.stamp = known->stamp;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(job);
    }
    m_wake.notify_one();
}

QPixmap IconPictures::pictureNow(const QString& path)
{
    QPixmap pixmap;
    if (!path.isEmpty()) {
        const Stamp stamp = stampOf(path);
        const Picture* known = m_pictures.object(path);
        pixmap = known && known->stamp == stamp ? known->pixmap : store(path, stamp, UnInstallSoftItem::fileIcon(path));
    }
    return pixmap.isNull() ? defaultPicture() : pixmap;
}

void IconPictures::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = m_jobs.back();
            m_jobs.pop_back();
        }
        Read read;
        read.path = job.path;
        // The time and size before the read: a file changed while read is
        // read again the next time it is shown.
        read.stamp = stampOf(job.path);
        read.unchanged = job.known && read.stamp == job.stamp;
        if (!read.unchanged)
            read.image = UnInstallSoftItem::fileIcon(job.path);
        // Dropped unless taken before this object goes.
        m_toGui.post([this, read] { took(read); });
    }
}

void IconPictures::took(const Read& read)
{
    const QList<QPointer<QLabel>> labels = m_waiting.take(read.path);
    // Unchanged: the labels show the kept picture already.
    if (read.unchanged)
        return;
    QPixmap pixmap = store(read.path, read.stamp, read.image);
    if (pixmap.isNull())
        pixmap = defaultPicture();
    for (const QPointer<QLabel>& label : labels) {
        // A label may show another file by now.
        if (label && label->property(kPathProperty).toString() == read.path
            && label->pixmap(Qt::ReturnByValue).cacheKey() != pixmap.cacheKey())
            label->setPixmap(pixmap);
    }
}
