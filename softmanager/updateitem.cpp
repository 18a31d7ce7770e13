/*
 * One row of the update list: icon, name and description, installed and offered versions, date,
 * size and an action button, with a progress line that takes the place of the date, size and
 * button while a download or update runs. setSoftware() fills the labels from a Software, and
 * setState() decides which widgets show, which controls are enabled and what the status text and
 * button say. Each button press is passed on as a signal carrying the row's software. The labels
 * let the mouse through, so the row itself answers their presses and tool-tip requests in event().
 */
#include "updateitem.h"

#include "labelelider.h"
#include "labeltooltip.h"
#include "softitem.h"

#include "zvcore/controls/zvlabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UpdateItem::UpdateItem(QWidget* parent)
    : ZVWidget(parent)
    , m_iconLabel(new ZVControl::ZVLinkLabel)
    , m_nameLabel(new ZVControl::ZVLinkLabel)
    , m_descriptionLabel(new ZVControl::ZVLinkLabel)
    , m_currentVersionLabel(new QLabel)
    , m_updateVersionLabel(new QLabel)
    , m_dateLabel(new QLabel)
    , m_sizeLabel(new QLabel)
    , m_statusLabel(new QLabel)
    , m_progressBar(new QProgressBar)
    , m_continueButton(new QPushButton)
    , m_pauseButton(new QPushButton)
    , m_stopButton(new QPushButton)
    , m_actionButton(new QPushButton)
{
    SoftItem::registerMetaTypes();

    // Presses on the passive parts reach the row, whose clicked() the page follows.
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    // The icon pixmap is stretched to the label's size.
    m_iconLabel->setScaledContents(true);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    // The elided text is up to 500 pixels wide; the row must still fit the list.
    m_descriptionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_descriptionElider = new LabelElider(m_descriptionLabel, LabelElider::FillRoom, descriptionWidth);
    m_nameElider = new LabelElider(m_nameLabel, LabelElider::FitText);
    for (ZVControl::ZVLinkLabel* link : {m_iconLabel, m_nameLabel, m_descriptionLabel}) {
        // Mouse events pass through these labels to the row, which also shows their tool tips in
        // event().
        link->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(link, &ZVControl::ZVLinkLabel::clicked, this, &UpdateItem::on_item_clicked);
    }
    m_currentVersionLabel->setObjectName(QStringLiteral("currentVersionLabel"));
    m_updateVersionLabel->setObjectName(QStringLiteral("updateVersionLabel"));
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // The passive labels also leave their presses and tip requests to the row.
    for (QLabel* label : {m_currentVersionLabel, m_updateVersionLabel, m_dateLabel, m_sizeLabel, m_statusLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Versions from outside stay within their column.
    m_currentVersionElider = new LabelElider(m_currentVersionLabel, LabelElider::FitText);
    m_updateVersionElider = new LabelElider(m_updateVersionLabel, LabelElider::FitText);
    // Names, descriptions, versions and dates come from the server and the
    // registry: shown as they stand.
    for (QLabel* label : {static_cast<QLabel*>(m_nameLabel), static_cast<QLabel*>(m_descriptionLabel),
                          m_currentVersionLabel, m_updateVersionLabel, m_dateLabel})
        label->setTextFormat(Qt::PlainText);
    m_progressBar->setObjectName(QStringLiteral("updateProgressBar"));
    m_progressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Progress is a percentage; on_processValue_set() drops any value outside 0 to 100.
    m_progressBar->setRange(0, 100);
    // The progress line starts hidden; setState(UpdateAvailable) at the end of the constructor
    // sets every part's visibility once more.
    m_progressBar->hide();
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    m_continueButton->hide();
    // Each control's press becomes a signal carrying this row's software; the slots below emit
    // nothing while there is none.
    connect(m_continueButton, &QPushButton::clicked, this, &UpdateItem::on_continueButton_clicked);
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    m_pauseButton->hide();
    connect(m_pauseButton, &QPushButton::clicked, this, &UpdateItem::on_pauseButton_clicked);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->hide();
    connect(m_stopButton, &QPushButton::clicked, this, &UpdateItem::on_stopButton_clicked);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setText(QStringLiteral("升级"));
    connect(m_actionButton, &QPushButton::clicked, this, &UpdateItem::on_actionButton_clicked);

    // The progress bar, status text and the three controls share one line, 5 pixels apart.
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(5);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->addWidget(m_progressBar);
    statusLine->addWidget(m_statusLabel);
    statusLine->addWidget(m_continueButton);
    statusLine->addWidget(m_pauseButton);
    statusLine->addWidget(m_stopButton);

    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(0);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->addWidget(m_nameLabel);
    nameColumn->addWidget(m_descriptionLabel);

    auto* versionColumn = new QVBoxLayout;
    versionColumn->setSpacing(0);
    // The two version lines sit 10 pixels in from the row's top and bottom.
    versionColumn->setContentsMargins(0, 10, 0, 10);
    versionColumn->addWidget(m_currentVersionLabel);
    versionColumn->addWidget(m_updateVersionLabel);

    // The status line lies over the date, size and button cells: the states
    // show one or the other.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->addWidget(m_iconLabel, 0, 0);
    grid->addLayout(nameColumn, 0, 1);
    grid->addLayout(versionColumn, 0, 2);
    grid->addWidget(m_dateLabel, 0, 3, Qt::AlignCenter);
    grid->addWidget(m_sizeLabel, 0, 4, Qt::AlignCenter);
    // Column 3 with a span of three covers columns 3, 4 and 5, the cells of date, size and action
    // button.
    grid->addLayout(statusLine, 0, 3, 1, 3);
    grid->addWidget(m_actionButton, 0, 5, Qt::AlignRight);
    // Only the name column stretches; the version, date, size and button columns keep at least
    // 120, 70, 80 and 80 pixels.
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 120);
    grid->setColumnMinimumWidth(3, 70);
    grid->setColumnMinimumWidth(4, 80);
    grid->setColumnMinimumWidth(5, 80);
    grid->setAlignment(Qt::AlignVCenter);

    // Applies the first visibility: progress line and controls hidden, date, size and the enabled
    // action button shown.
    setState(UpdateAvailable);
}

UpdateItem::~UpdateItem() = default;

bool UpdateItem::event(QEvent* event)
{
    // The labels pass their events through, so the row answers their tip requests; when
    // showLabelToolTip() returns false, any open tip is hidden and the event is still consumed
    // here instead of going on to the base class.
    if (event->type() == QEvent::ToolTip) {
        if (showLabelToolTip(this, static_cast<QHelpEvent*>(event),
                             {m_nameLabel, m_descriptionLabel, m_sizeLabel, m_currentVersionLabel,
                              m_updateVersionLabel}))
            return true;
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return ZVWidget::event(event);
}

void UpdateItem::setSoftware(Software* software)
{
    // The pointer is kept even when null, so the button slots then emit nothing, while the labels
    // keep their old text.
    m_software = software;
    if (!software)
        return;
    setIcon(software->icon());
    m_nameElider->setText(software->name());
    // The tip holds the name as given, whatever the elided label ends up showing.
    m_nameLabel->setToolTip(ZVControl::plainToolTip(software->name()));
    // The software's size is taken as bytes; sizeText() turns it into megabytes.
    setSize(sizeText(software->size));
    setDescription(software->description());
    setVersions(software->oldVersion(), software->version());
    m_dateLabel->setText(software->updateDate());
}

void UpdateItem::setIcon(QString path)
{
    SoftItem::showIcon(m_iconLabel, path);
}

void UpdateItem::setDescription(QString text)
{
    // Leading and trailing blanks are dropped from both the label and its tip.
    const QString trimmed = text.trimmed();
    m_descriptionElider->setText(trimmed);
    m_descriptionLabel->setToolTip(ZVControl::plainToolTip(trimmed));
}

void UpdateItem::setSize(QString text)
{
    m_sizeLabel->setText(text);
    // The tip puts the size caption before the same text, so "12.35MB" becomes "软件大小:12.35MB".
    m_sizeLabel->setToolTip(QStringLiteral("软件大小:") + text);
}

void UpdateItem::setVersions(QString installed, QString available)
{
    // Each line gets its caption before the version; an empty version still shows the caption
    // alone.
    const QString current = QStringLiteral("当前: ") + installed;
    const QString update = QStringLiteral("升级: ") + available;
    m_currentVersionElider->setText(current);
    m_currentVersionLabel->setToolTip(ZVControl::plainToolTip(current));
    m_updateVersionElider->setText(update);
    m_updateVersionLabel->setToolTip(ZVControl::plainToolTip(update));
}

void UpdateItem::setState(int state)
{
    // Any value outside the range from UpdateAvailable to Updated is ignored and leaves the row as
    // it was.
    if (state < UpdateAvailable || state > Updated)
        return;
    // The three busy states show the progress line instead of date, size and action button;
    // continue shows only when paused, pause only while downloading or updating, and stop in all
    // three.
    const bool busy = state == DownloadPaused || state == Downloading || state == Updating;
    m_progressBar->setVisible(busy);
    m_continueButton->setVisible(state == DownloadPaused);
    m_pauseButton->setVisible(state == Downloading || state == Updating);
    m_stopButton->setVisible(busy);
    m_dateLabel->setVisible(!busy);
    m_sizeLabel->setVisible(!busy);
    m_actionButton->setVisible(!busy);

    switch (state) {
    case UpdateAvailable:
        m_actionButton->setText(QStringLiteral("升级"));
        m_actionButton->setEnabled(true);
        m_statusLabel->setText(QString());
        break;
    case Updated:
        m_actionButton->setText(QStringLiteral("已升级"));
        m_actionButton->setEnabled(false);
        m_statusLabel->setText(QString());
        break;
    default: {
        // Nothing can be paused or stopped while the installer runs.
        const bool controls = state != Updating;
        m_continueButton->setEnabled(controls);
        m_pauseButton->setEnabled(controls);
        m_stopButton->setEnabled(controls);
        if (state == DownloadPaused)
            m_statusLabel->setText(QStringLiteral("暂停下载"));
        else if (state == Downloading)
            m_statusLabel->setText(QStringLiteral("正在下载"));
        else
            m_statusLabel->setText(QStringLiteral("正在升级"));
        break;
    }
    }
}

QString UpdateItem::sizeText(qint64 bytes)
{
    // Divides by 1048576 (1024 × 1024) and keeps two decimals: 5242880 bytes gives "5.00MB",
    // 1500000 gives "1.43MB".
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral("MB");
}

void UpdateItem::on_processValue_set(int value)
{
    // Out-of-range values are dropped, not clamped, so the bar keeps its last value.
    if (value >= 0 && value <= 100)
        m_progressBar->setValue(value);
}

void UpdateItem::on_item_clicked()
{
    // Re-emitted from the link labels' clicked signal.
    emit itemClicked();
}

void UpdateItem::on_actionButton_clicked()
{
    // No signal once the software is gone or was never set, so receivers never get a null pointer.
    if (m_software)
        emit actionButtonClicked(m_software.data());
}

void UpdateItem::on_continueButton_clicked()
{
    // Same guard as the action button.
    if (m_software)
        emit continueButtonClicked(m_software.data());
}

void UpdateItem::on_pauseButton_clicked()
{
    // Same guard as the action button.
    if (m_software)
        emit pauseButtonClicked(m_software.data());
}

void UpdateItem::on_stopButton_clicked()
{
    // Same guard as the action button.
    if (m_software)
        emit stopButtonClicked(m_software.data());
}
