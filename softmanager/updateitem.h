#pragma once

#include "zvcore/controls/zvwidget.h"
#include "zvcore/model/software.h"

#include <QPointer>
#include <QString>

class LabelElider;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ZVControl {
class ZVLinkLabel;
}

// One row of the update list: an entry that updates an installed program,
// with the installed and the new version, release date and size, an update
// button and, while the new version downloads or installs, progress, status
// and continue/pause/stop buttons. The row only shows and reports; the page
// decides what a click does.
class UpdateItem : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    // The row's look; any other value changes nothing.
    enum State { UpdateAvailable = 0, DownloadPaused = 1, Downloading = 2, Updating = 3, Updated = 4 };

    explicit UpdateItem(QWidget* parent = nullptr);
    ~UpdateItem() override;

    void setSoftware(Software* software);
    void setIcon(QString path);
    void setDescription(QString text);
    void setSize(QString text);
    void setVersions(QString installed, QString available);
    void setState(int state);

    Software* software() const { return m_software.data(); }

    // Size of a package on this row: megabytes only, "5.20MB".
    static QString sizeText(qint64 bytes);

    static constexpr int descriptionWidth = 500;

public slots:
    void on_processValue_set(int value);

signals:
    void itemClicked();
    void actionButtonClicked(Software* software);
    void continueButtonClicked(Software* software);
    void pauseButtonClicked(Software* software);
    void stopButtonClicked(Software* software);

protected:
    // The labels let the mouse through to the row: the row shows their tips.
    bool event(QEvent* event) override;

private slots:
    void on_item_clicked();
    void on_actionButton_clicked();
    void on_continueButton_clicked();
    void on_pauseButton_clicked();
    void on_stopButton_clicked();

private:
    ZVControl::ZVLinkLabel* m_iconLabel;
    ZVControl::ZVLinkLabel* m_nameLabel;
    ZVControl::ZVLinkLabel* m_descriptionLabel;
    QLabel* m_currentVersionLabel;
    QLabel* m_updateVersionLabel;
    QLabel* m_dateLabel;
    QLabel* m_sizeLabel;
    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    QPushButton* m_continueButton;
    QPushButton* m_pauseButton;
    QPushButton* m_stopButton;
    QPushButton* m_actionButton;
    LabelElider* m_nameElider;
    LabelElider* m_descriptionElider;
    LabelElider* m_currentVersionElider;
    LabelElider* m_updateVersionElider;

    // Not owned; the catalogue may drop the entry while the row still shows it.
    QPointer<Software> m_software;
};
