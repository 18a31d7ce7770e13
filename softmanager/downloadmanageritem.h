#pragma once

#include "downloadedsoftware.h"
#include "zvcore/controls/zvwidget.h"
#include "zvcore/model/software.h"

#include <QPointer>
#include <QString>

class LabelElider;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ZVControl {
class ZVLinkLabel;
}

// One row of the download manager page: a running download (continue,
// pause, stop) or a finished one (install). The page picks the form.
class DownloadManagerItem : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    enum ItemState { Paused = 0, Downloading = 1, Installing = 2, Finished = 3 };
    Q_ENUM(ItemState)

    explicit DownloadManagerItem(QWidget* parent = nullptr);
    ~DownloadManagerItem() override;

    void setState(int state);
    void setSoftware(Software* software);
    void setDownloadedSoftware(SoftModel::DownloadedSoftware* record);
    void setIcon(QString path);

    Software* software() const { return m_software.data(); }
    SoftModel::DownloadedSoftware* downloadedSoftware() const { return m_downloadedSoftware.data(); }

    static QString sizeText(qint64 bytes);

public slots:
    void on_processValue_set(int value);

protected:
    // The name lets the mouse through to the row: the row shows its tip.
    bool event(QEvent* event) override;

signals:
    void removeButtonClicked(SoftModel::DownloadedSoftware* record);

private slots:
    void on_continueButton_clicked();
    void on_pauseButton_clicked();
    void on_stopButton_clicked();
    void on_installButton_clicked();
    void on_removeButton_clicked();

private:
    void init();
    void setCompletedDate(QString date);
    void setName(const QString& name);

    ZVControl::ZVLinkLabel* iconLabel;
    ZVControl::ZVLinkLabel* nameLabel;
    LabelElider* nameElider;
    QLabel* sizeLabel;
    QProgressBar* progressBar;
    QPushButton* continueButton;
    QPushButton* pauseButton;
    QPushButton* stopButton;
    QLabel* statusLabel;
    QLabel* downloadTimeLabel;
    QPushButton* installButton;
    QPushButton* removeButton;
    QHBoxLayout* controlsLayout;
    QHBoxLayout* mainLayout;
    // Neither is owned; guarded so that a row outliving either does nothing.
    QPointer<Software> m_software;
    QPointer<SoftModel::DownloadedSoftware> m_downloadedSoftware;
};
