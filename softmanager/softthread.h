#pragma once

#include "zvcore/core/commonfunc.h"
#include "zvcore/model/software.h"

#include <QList>
#include <QStringList>
#include <QThread>

namespace ZVThread {

// Lists the programs installed on the machine from the uninstall keys of the
// registry (task 2), or the catalogue entries that update one of them
// (task 3). One object per scan; the pages wait for it.
class SoftThread : public QThread
{
    Q_OBJECT
public:
    explicit SoftThread(QObject* parent = nullptr);
    ~SoftThread() override;

    void startUninstallScan();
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

    int taskType = 0;

signals:
    void on_uninstllsoftlist_result(QList<Software*> softwares);
    void on_updatesoftlist_result(QList<Software*> softwares);

protected:
    void run() override;

private:
    QList<ZVModel::Software*> scanKey(HKEY hive, const QString& keyPath, bool flag, const QStringList& productIcons);
};

} // namespace ZVThread
