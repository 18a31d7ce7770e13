#include "backupstaging.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const char stagingPrefix[] = ".zvstaging-";
// Whoever holds the root's lock only cleans up and makes a folder.
const int rootLockTimeoutMs = 5000;

} // namespace

bool isStagingName(const QString& name)
{
    // QTemporaryDir fills the six X of the template with letters and digits.
    static const QRegularExpression pattern(
        QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(QLatin1String(stagingPrefix))));
    return pattern.match(name).hasMatch();
}

int removeStagingLeftovers(const QString& root)
{
    int removed = 0;
    const QDir folder(root);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!isStagingName(name))
            continue;
        const QString path = folder.filePath(name);
        if (QFileInfo(path).isSymLink())
            continue;
        // A backup that still runs holds its folder's lock.
        Platform::FolderLock inUse;
        if (!inUse.tryLock(path))
            continue;
        // Links inside are removed, never followed.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

BackupStaging::BackupStaging(const QString& root)
{
    // Under the root's lock, so that the clean-up of another program never
    // sees this folder made but not yet locked.
    Platform::FolderLock rootLock;
    // The root the user chose may be a link to the folder.
    if (rootLock.lock(root, rootLockTimeoutMs, Platform::FolderLock::FollowLinks))
        removeStagingLeftovers(root);
    m_dir.reset(new QTemporaryDir(root + QLatin1Char('/') + QLatin1String(stagingPrefix) + QStringLiteral("XXXXXX")));
    if (m_dir->isValid())
        m_lock.tryLock(m_dir->path());
}

BackupStaging::~BackupStaging() = default;
