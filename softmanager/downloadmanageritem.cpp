#include "downloadmanageritem.h"

#include "downloadactions.h"
#include "httpget.h"
#include "internalsignals.h"
#include "labelelider.h"
#include "labeltooltip.h"
#include "softitem.h"
#include "softactionthread.h"
#include "statusbar.h"
#include "platform/processrunner.h"
#include "platform/regularfile.h"
#include "platform/windowsrunner.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace {
const char* const kDefaultIcon = "://resources/images/TabWidget/defaultIcon.png";
}

DownloadManagerItem::DownloadManagerItem(QWidget* parent)
    : ZVWidget(parent)
{
    SoftItem::registerMetaTypes();
    init();
    setState(Downloading);
}

DownloadManagerItem::~DownloadManagerItem() = default;

void DownloadManagerItem::init()
{
    iconLabel = new ZVControl::ZVLinkLabel;
    iconLabel->setObjectName(QStringLiteral("IconLabel"));
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconLabel->setScaledContents(true);
    nameLabel = new ZVControl::ZVLinkLabel;
    nameLabel->setObjectName(QStringLiteral("NameLabel"));
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Names come from outside: never read as markup.
    nameLabel->setTextFormat(Qt::PlainText);
    // No wider than the name, which gives way before the buttons do.
    nameElider = new LabelElider(nameLabel, LabelElider::FitText);
    sizeLabel = new QLabel;
    sizeLabel->setObjectName(QStringLiteral("SizeLabel"));
    sizeLabel->setAlignment(Qt::AlignCenter);
    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("DownloadManagerProgressBar"));
    progressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    progressBar->setRange(0, 100);
    continueButton = new QPushButton;
    continueButton->setObjectName(QStringLiteral("ContinueButton"));
    pauseButton = new QPushButton;
    pauseButton->setObjectName(QStringLiteral("PauseButton"));
    stopButton = new QPushButton;
    stopButton->setObjectName(QStringLiteral("StopButton"));
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    statusLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    downloadTimeLabel = new QLabel;
    downloadTimeLabel->setObjectName(QStringLiteral("DownloadTimeLabel"));
    downloadTimeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    downloadTimeLabel->setTextFormat(Qt::PlainText);
    installButton = new QPushButton(QStringLiteral("安装"));
    installButton->setObjectName(QStringLiteral("InstallButton"));
    removeButton = new QPushButton;
    removeButton->setObjectName(QStringLiteral("RemoveButton"));
    continueButton->hide();
    pauseButton->hide();

    connect(continueButton, &QPushButton::clicked, this, &DownloadManagerItem::on_continueButton_clicked);
    connect(pauseButton, &QPushButton::clicked, this, &DownloadManagerItem::on_pauseButton_clicked);
    connect(stopButton, &QPushButton::clicked, this, &DownloadManagerItem::on_stopButton_clicked);
    connect(installButton, &QPushButton::clicked, this, &DownloadManagerItem::on_installButton_clicked);
    connect(removeButton, &QPushButton::clicked, this, &DownloadManagerItem::on_removeButton_clicked);

    controlsLayout = new QHBoxLayout;
    controlsLayout->setSpacing(5);
    controlsLayout->addStretch();
    controlsLayout->addWidget(progressBar);
    controlsLayout->addWidget(sizeLabel);
    controlsLayout->addWidget(statusLabel);
    controlsLayout->addWidget(continueButton);
    controlsLayout->addWidget(pauseButton);
    controlsLayout->addWidget(stopButton);

    mainLayout = new QHBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(10, 0, 10, 0);
    mainLayout->addWidget(iconLabel);
    mainLayout->addWidget(nameLabel, 1);
    mainLayout->addWidget(downloadTimeLabel);
    mainLayout->addLayout(controlsLayout);
    mainLayout->addWidget(installButton);
    mainLayout->addWidget(removeButton);
}

void DownloadManagerItem::setState(int state)
{
    if (state < Paused || state > Finished)
        return;
    const bool running = state != Finished;
    progressBar->setVisible(running);
    statusLabel->setVisible(running);
    downloadTimeLabel->setVisible(!running);
    installButton->setVisible(!running);
    removeButton->setVisible(false);
    if (!running) {
        continueButton->setVisible(false);
        pauseButton->setVisible(false);
        stopButton->setVisible(false);
        return;
    }
    static const char* const statusTexts[] = {"暂停下载", "正在下载", "正在安装"};
    statusLabel->setText(QString::fromUtf8(statusTexts[state]));
    continueButton->setVisible(state == Paused);
    pauseButton->setVisible(state != Paused);
    stopButton->setVisible(true);
    const bool enabled = state != Installing;
    continueButton->setEnabled(enabled);
    pauseButton->setEnabled(enabled);
    stopButton->setEnabled(enabled);
}

void DownloadManagerItem::setSoftware(Software* software)
{
    m_software = software;
    if (!software)
        return;
    setName(software->name());
    sizeLabel->setText(sizeText(software->size));
}

void DownloadManagerItem::setDownloadedSoftware(SoftModel::DownloadedSoftware* record)
{
    m_downloadedSoftware = record;
    if (!record)
        return;
    setName(record->name());
    sizeLabel->setText(sizeText(record->fileSize));
    setCompletedDate(record->completedDate());
}

void DownloadManagerItem::setName(const QString& name)
{
    nameElider->setText(name);
    nameLabel->setToolTip(ZVControl::plainToolTip(name));
}

bool DownloadManagerItem::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && showLabelToolTip(this, static_cast<QHelpEvent*>(event), {nameLabel}))
        return true;
    return ZVWidget::event(event);
}

void DownloadManagerItem::setCompletedDate(QString date)
{
    downloadTimeLabel->setText(QStringLiteral("完成时间: ") + date);
}

void DownloadManagerItem::setIcon(QString path)
{
    QPixmap pixmap = SoftItem::iconPixmap(path);
    if (pixmap.isNull())
        pixmap.load(QLatin1String(kDefaultIcon));
    iconLabel->setPixmap(pixmap);
}

QString DownloadManagerItem::sizeText(qint64 bytes)
{
    return SoftItem::sizeText(bytes);
}

void DownloadManagerItem::on_processValue_set(int value)
{
    if (value >= 0 && value <= 100)
        progressBar->setValue(value);
}

void DownloadManagerItem::on_continueButton_clicked()
{
    Software* software = m_software.data();
    if (!software)
        return;
    // Announced before the downloader resumes, which may report at once.
    if (!DownloadActions::resume(software) && internalSignals)
        emit internalSignals->softwareStateChanged(software, SoftItem::Downloading);
}

void DownloadManagerItem::on_pauseButton_clicked()
{
    Software* software = m_software.data();
    if (!software)
        return;
    DownloadActions::pause(software);
}

void DownloadManagerItem::on_stopButton_clicked()
{
    Software* software = m_software.data();
    if (!software)
        return;
    // The page takes this row out on the relay's word, after this click.
    DownloadActions::stop(software);
}

void DownloadManagerItem::on_installButton_clicked()
{
    SoftModel::DownloadedSoftware* record = m_downloadedSoftware.data();
    if (!record)
        return;
    const QString path = record->filePath();
    if (path.endsWith(QLatin1String("exe"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String("msi"), Qt::CaseInsensitive)) {
        if (!QFileInfo(path).isFile()) {
            ZVControl::ZVMessageBox::information(QStringLiteral("软件管理"),
                                                 QStringLiteral("安装包文件丢失,请重新在软件仓库中下载."),
                                                 QStringList{QStringLiteral("确定")});
            return;
        }
        // Detached: the installer outlives the row and the program.
        Platform::Command command;
        QString why;
        const bool known = Platform::installerCommand(path, ZVCore::Configure::getWindowsRunner(), &command, &why);
        if (known && command.throughWindowsRunner && !Platform::windowsRunnerCanRun(path, command.program)) {
            if (statusBar)
                statusBar->setText(installerCannotRunText(path));
            return;
        }
        QProcess installer;
        installer.setProgram(command.program);
        installer.setArguments(command.arguments);
        const QString output = Platform::childOutputFile();
        if (!output.isEmpty() && Platform::isOwnFile(output)) {
            installer.setStandardOutputFile(output, QIODevice::Append);
            installer.setStandardErrorFile(output, QIODevice::Append);
        }
        if (!known || !installer.startDetached()) {
            loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
                << "cannot start installer" << path << "-" << why;
            if (statusBar)
                statusBar->setText(installerFailedText(path));
        }
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(HttpGet::downloadFolder()));
}

void DownloadManagerItem::on_removeButton_clicked()
{
    if (SoftModel::DownloadedSoftware* record = m_downloadedSoftware.data())
        emit removeButtonClicked(record);
}
