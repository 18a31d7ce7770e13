#pragma once

#include "platform/processrunner.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/threadqueue.h"
#include "zvcore/model/software.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVector>

namespace ZVThread {

// Lists the programs installed on the machine from the uninstall keys of the
// registry (task 2), or the catalogue entries that update one of them
// (task 3). One object per scan; its result comes as a signal.
class SoftThread : public QThread
{
    Q_OBJECT
public:
    explicit SoftThread(QObject* parent = nullptr);
    ~SoftThread() override;

    // Both scans first copy the registry as the prefix's running Wine server
    // holds it (winhelper.h).
    void startUninstallScan();
    // Takes the catalogue's codes and versions now, on the calling thread;
    // the result is signalled on that thread, where the old versions are
    // written, since the catalogue is the GUI thread's.
    void startUpdateScan();

    // The merged scan: HKCU, HKLM, then the 32-bit view; one entry per
    // display name, ids 1..N. Rewrites <program folder>/cache/installedlist.
    // The caller owns the entries.
    QList<ZVModel::Software*> scanInstalledSoftware();

    QList<ZVModel::Software*> scanCurrentUserUninstallKey(QStringList productIcons);
    QList<ZVModel::Software*> scanUninstallKey(QStringList productIcons);
    QList<ZVModel::Software*> scanWow64UninstallKey(QStringList productIcons);

    // The catalogue entries of catalogue that update one of installed, each
    // with its old version set to the installed one (see run()).
    static QList<ZVModel::Software*> matchUpdates(const QList<ZVModel::Software*>& installed,
                                                  const QList<ZVModel::Software*>& catalogue);
    // The same over the catalogue's codes and versions: each match as the
    // catalogue index and the installed version.
    static QVector<QPair<int, QString>> matchUpdates(const QList<ZVModel::Software*>& installed, const QStringList& codes,
                                                     const QStringList& versions);

    // Callable from any thread: a copy of the live registry under way is no
    // longer waited for; the scan reads the files.
    void abandon();

    int taskType = 0;

signals:
    // Both come on this object's thread, once the scan has ended.
    void on_uninstllsoftlist_result(QList<Software*> softwares);
    void on_updatesoftlist_result(QList<Software*> softwares);

protected:
    void run() override;

private:
    void deliverUpdates(const QVector<QPair<int, QString>>& matches);

    // The catalogue as the update scan started: entries (read on their
    // own thread only), codes and versions (read by the scan).
    QVector<QPointer<ZVModel::Software>> m_catalogue;
    QStringList m_codes;
    QStringList m_versions;
    Platform::ProcessRunner m_runner;
    // The scan's result, from the scan thread to this object's.
    ZVCore::ThreadQueue m_results;

    void readLiveRegistry();

    // displayNames, when given, gets each returned entry's name.
    QList<ZVModel::Software*> scanKey(HKEY hive, const QString& keyPath, bool flag, const QStringList& productIcons,
                                      QStringList* displayNames = nullptr);
};

} // namespace ZVThread
