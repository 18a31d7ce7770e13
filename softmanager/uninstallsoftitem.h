#pragma once

#include "zvcore/controls/zvwidget.h"
#include "zvcore/model/software.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>

class LabelElider;
class QLabel;
class QMovie;
class QPushButton;
class UninstallTaskThread;

namespace ZVControl {
class ZVLinkLabel;
}

// One row of the uninstall page: icon, name, publisher, size, install date
// and the uninstall button, which runs the program's uninstall command and
// then tells whether the program is gone.
class UnInstallSoftItem : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    enum State { Installed = 0, Uninstalling = 1, Uninstalled = 2 };

    // When the row makes its labels and button: a list of thousands makes
    // them only for the rows the user gets to see.
    enum Content { ContentNow, ContentWhenAsked };

    explicit UnInstallSoftItem(QWidget* parent = nullptr, Content content = ContentNow);

    // Makes the labels and the button, filled with what was set so far.
    void ensureContent();
    bool hasContent() const { return iconLabel != nullptr; }

    void setSoftware(ZVModel::Software* software);
    ZVModel::Software* software() const { return m_software.data(); }
    void setName(QString name);
    void setPublisher(QString publisher);
    void setIcon(QString path);
    void setState(int state);
    int state() const { return m_state; }

    // Reads the program's uninstall key in the three views: Installed when
    // it is still there, else Uninstalled ("软件卸载完成！").
    void checkUninstalled();
    // The end of this row's uninstall: checkUninstalled(), and a program
    // still installed is said in the status bar, unless the runner has
    // already said why nothing started.
    void uninstallEnded(bool startFailed);
    // Whether the uninstall key of the program with this product code has a
    // display name in one of the three views.
    static bool isListed(const QString& productCode);

    static QPixmap iconPixmap(QString path);
    // The icon Windows shows for the file (a DLL's second icon when it has
    // several); a null image when there is none.
    static QImage fileIcon(const QString& path);
    static QString sizeText(qint64 kilobytes);

    QString uninstallString;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The labels let the mouse through to the row: the row shows their tips.
    bool event(QEvent* event) override;

signals:
    void itemClicked();
    void uninstallClicked(Software* software);
    // An uninstall of the program with this product code starts with this
    // runner; the page follows its end itself, since by then the row may
    // show another program or be gone.
    void uninstallStarted(QString productCode, UninstallTaskThread* task);

private slots:
    void on_uninstallButton_clicked();
    void on_item_clicked();
    void on_uninstallTask_finished(QString productCode, bool startFailed);

private:
    QPointer<ZVModel::Software> m_software;
    int m_state = Installed;
    ZVControl::ZVLinkLabel* iconLabel = nullptr;
    ZVControl::ZVLinkLabel* nameLabel = nullptr;
    ZVControl::ZVLinkLabel* descLabel = nullptr;
    LabelElider* nameElider = nullptr;
    LabelElider* descElider = nullptr;
    QLabel* sizeLabel = nullptr;
    QLabel* installDateLabel = nullptr;
    QLabel* useLabel = nullptr;
    QPushButton* uninstallBtn = nullptr;
    QLabel* waitLabel = nullptr;
    QMovie* waitMovie = nullptr;
    QLabel* uninstallLabel = nullptr;
    QLabel* uninstallOverLabel = nullptr;
};
