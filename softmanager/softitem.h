#pragma once

#include "zvcore/controls/zvwidget.h"
#include "zvcore/model/software.h"

#include <QPixmap>
#include <QPointer>
#include <QString>

class LabelElider;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ZVControl {
class ZVLabel;
class ZVLinkLabel;
}

// One row of the store list: an entry's icon, name, version, site link,
// description and size, its action button and, while a download or an
// installer runs, progress, status and pause/continue/stop buttons. The row
// only shows and reports; the page decides what a click does.
class SoftItem : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    // Passed as plain numbers between the pages and the relay: keep the values.
    enum State {
        Install = 0,
        Run = 1,
        Update = 2,
        Paused = 3,
        Downloading = 4,
        Downloaded = 5,
        Installing = 6
    };
    Q_ENUM(State)

    explicit SoftItem(QWidget* parent = nullptr);
    ~SoftItem() override;

    void setState(SoftItem::State state);
    void setActionType(SoftItem::State action);
    void setSoftware(Software* software);
    void setDescription(QString description);
    void setIcon(QString path);

    Software* software() const { return m_software.data(); }
    QString website() const { return m_website; }

    static void registerMetaTypes();

    // Size of a package for display: "12.34MB", or "1.50GB" from 1024 MB up.
    static QString sizeText(qint64 bytes);

    // Shared by the store, update and download manager rows: the picture in
    // the file at path, or the default icon when it does not load.
    static void showIcon(QLabel* label, const QString& path);
    // A downloaded icon as a picture; null when the file holds none, or one
    // of more than maxIconSide() pixels a side (never decoded).
    static QPixmap iconPixmap(const QString& path);
    static constexpr int maxIconSide = 1024;

    // Position of the row on the current page, written by the page.
    int index = 0;

    static constexpr int descriptionWidth = 500;

public slots:
    void on_processValue_set(int value);

signals:
    void itemClicked(int index);
    void actionButtonClicked(SoftItem::State action, Software* software);
    void continueButtonClicked(Software* software);
    void pauseButtonClicked(Software* software);
    void stopButtonClicked(Software* software);

private slots:
    void on_actionButton_clicked();
    void on_continueButton_clicked();
    void on_pauseButton_clicked();
    void on_stopButton_clicked();
    void on_item_clicked();
    void on_officalLabel_clicked();

protected:
    // The labels let the mouse through to the row: over the name and the
    // version the row shows their tips, elsewhere the description.
    bool event(QEvent* event) override;

private:
    ZVControl::ZVLinkLabel* m_iconLabel;
    ZVControl::ZVLinkLabel* m_nameLabel;
    QLabel* m_versionLabel;
    ZVControl::ZVLabel* m_officalUrlLabel;
    ZVControl::ZVLinkLabel* m_descriptionLabel;
    QLabel* m_sizeLabel;
    QLabel* m_spacer;
    QPushButton* m_actionButton;
    QProgressBar* m_progressBar;
    QLabel* m_statusLabel;
    QPushButton* m_continueButton;
    QPushButton* m_pauseButton;
    QPushButton* m_stopButton;

    State m_action = Install;
    QString m_website;
    LabelElider* m_nameElider;
    LabelElider* m_versionElider;
    LabelElider* m_descriptionElider;
    // Not owned; the catalogue may drop the entry while the row still shows it.
    QPointer<Software> m_software;
};
