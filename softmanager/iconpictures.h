#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "zvcore/core/threadqueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QLabel;

// The pictures of the programs' icon files that the uninstall page's rows
// show: read on a thread of their own, so that no icon file, however large
// or hostile, holds the window, and shared by every row showing the same
// file. A file is read again once it has changed (its time or size); a file
// that gives no picture is remembered as such too.
class IconPictures : public QObject
{
    Q_OBJECT
public:
    // The one the rows share, made on the GUI thread at first use; it goes
    // with the application, waiting for the one read under way at most.
    static IconPictures* instance();
    ~IconPictures() override;

    // Shows the picture of the icon file at path on label: the one known at
    // once (the default picture while none is), the file's own once read.
    // Only the GUI thread calls it.
    void show(QLabel* label, const QString& path);

    // The picture of the icon file at path, read now on the GUI thread
    // unless the file is unchanged since it was last read; the default
    // picture when it gives none.
    QPixmap pictureNow(const QString& path);

    static QPixmap defaultPicture();

private:
    explicit IconPictures(QObject* parent);

    struct Stamp
    {
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Stamp& other) const { return modified == other.modified && size == other.size; }
    };
    struct Picture
    {
        Stamp stamp;
        QPixmap pixmap; // null: the file gave no picture
    };
    struct Job
    {
        QString path;
        bool known = false; // a picture of the file is kept, made at stamp
        Stamp stamp;
    };
    struct Read
    {
        QString path;
        Stamp stamp;
        bool unchanged = false;
        QImage image;
    };

    static Stamp stampOf(const QString& path);
    QPixmap store(const QString& path, const Stamp& stamp, const QImage& image);
    void run();
    void took(const Read& read);

    QCache<QString, Picture> m_pictures;
    // Files asked for and not read yet, with the labels waiting for them.
    QHash<QString, QList<QPointer<QLabel>>> m_waiting;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Job> m_jobs; // the last asked for is read first: the rows in sight
    bool m_stop = false;
    ZVCore::ThreadQueue m_toGui; // what was read, to the GUI thread
    std::thread m_thread;
};
