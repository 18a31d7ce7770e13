#include "downloadtitlelabel.h"

#include "httpget.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>

DownloadTitleLabel::DownloadTitleLabel(QWidget* parent)
    : ZVWidget(parent)
    , layout(new QHBoxLayout(this))
    , countLabel(new QLabel)
    , actionButton(new QToolButton)
    , cancelAllButton(new QToolButton)
    , clearAllButton(new QToolButton)
    , openDirButton(new QToolButton)
{
    countLabel->setTextFormat(Qt::RichText);
    actionButton->setObjectName(QStringLiteral("ActionButton"));
    actionButton->setText(QStringLiteral("全部开始"));
    cancelAllButton->setObjectName(QStringLiteral("CancelAllButton"));
    cancelAllButton->setText(QStringLiteral("全部取消"));
    clearAllButton->setObjectName(QStringLiteral("ClearAllButton"));
    clearAllButton->setText(QStringLiteral("清空列表"));
    openDirButton->setObjectName(QStringLiteral("OpenDownloadDirButton"));
    openDirButton->setText(QStringLiteral("打开下载位置"));

    connect(actionButton, &QToolButton::clicked, this, &DownloadTitleLabel::on_actionButton_Clicked);
    connect(openDirButton, &QToolButton::clicked, this, &DownloadTitleLabel::on_openDirButton_clicked);
    connect(cancelAllButton, &QToolButton::clicked, this, &DownloadTitleLabel::allCancelButtonClicked);
    connect(clearAllButton, &QToolButton::clicked, this, &DownloadTitleLabel::allClearButtonClicked);

    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setContentsMargins(5, 7, 5, 5);
    layout->setSpacing(0);
    layout->addWidget(countLabel);
    layout->addStretch();
    layout->addWidget(openDirButton);
    layout->addWidget(actionButton);
    layout->addWidget(cancelAllButton);
    layout->addWidget(clearAllButton);
}

void DownloadTitleLabel::setCountText(QString count, QString text)
{
    // Both parts are the page's own texts and numbers.
    countLabel->setText(QStringLiteral("<b style='color:#00ac08'>%1</b>%2").arg(count, text));
}

void DownloadTitleLabel::setMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    actionButton->setVisible(mode == 0);
    cancelAllButton->setVisible(mode == 0);
    clearAllButton->setVisible(mode == 1);
}

void DownloadTitleLabel::setButtonsDisabled(bool disabled)
{
    actionButton->setDisabled(disabled);
    cancelAllButton->setDisabled(disabled);
    clearAllButton->setDisabled(disabled);
}

void DownloadTitleLabel::setActionButtonPause(bool pause)
{
    m_pauseMode = pause;
    actionButton->setText(pause ? QStringLiteral("全部暂停") : QStringLiteral("全部开始"));
}

void DownloadTitleLabel::setActionButtonEnabled(bool enabled)
{
    actionButton->setEnabled(enabled);
}

void DownloadTitleLabel::on_actionButton_Clicked()
{
    if (m_pauseMode)
        emit allPauseButtonClicked();
    else
        emit allStartButtonClicked();
}

void DownloadTitleLabel::on_openDirButton_clicked()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(HttpGet::downloadFolder()));
}
