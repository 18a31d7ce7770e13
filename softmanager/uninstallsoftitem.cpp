#include "uninstallsoftitem.h"

#include "iconpictures.h"
#include "labelelider.h"
#include "labeltooltip.h"
#include "uninstallstatus.h"
#include "uninstalltaskthread.h"

#include "platform/peresources.h"
#include "platform/regularfile.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/core/commonfunc.h"

#include <QBuffer>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

using ZVCore::CommonFunc;

namespace {
const qint64 maxPictureBytes = 16 * 1024 * 1024;
// The square the stylesheet gives the icon label: pictures are kept no
// larger than drawn.
const int iconSide = 48;
// The most pixels a picture may have to be read at all (it is decoded
// whole before it is scaled down): far above any icon.
const qint64 maxDecodedPixels = 4096 * 4096;
// Bitmap images in an icon are never larger.
const int maxBitmapIconSide = 256;
// More than an icon ever holds; an icon file may claim any number.
const int maxIcoImages = 64;
const QString uninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

quint32 le(const QByteArray& data, int at, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uchar>(data.at(at + i));
    return value;
}

quint32 be32(const QByteArray& data, int at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uchar>(data.at(at + i));
    return value;
}

// The reader's picture at most iconSide square, or a null image for one of
// unknown size or more than maxDecodedPixels.
QImage readScaled(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxDecodedPixels)
        return QImage();
    if (size.width() > iconSide || size.height() > iconSide)
        reader.setScaledSize(size.scaled(iconSide, iconSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

// One image of an icon file, with the size its own header gives (the icon
// file's directory may say anything).
struct IcoImage
{
    QByteArray data;
    QSize size;
    int bits = 0;
    bool png = false;
};

bool isIco(const QByteArray& data)
{
    return data.size() >= 6 && le(data, 0, 2) == 0 && (le(data, 2, 2) == 1 || le(data, 2, 2) == 2);
}

// The largest image of an ICO (or CUR) file that may be read, at most
// iconSide square; only that one is decoded.
QImage icoPicture(const QByteArray& ico)
{
    if (!isIco(ico))
        return QImage();
    IcoImage best;
    const int count = qMin<int>(le(ico, 4, 2), maxIcoImages);
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
        const int entry = 6 + 16 * i;
        const quint32 bytes = le(ico, entry + 8, 4);
        const quint32 offset = le(ico, entry + 12, 4);
        if (offset > quint32(ico.size()) || bytes > quint32(ico.size()) - offset)
            continue;
        IcoImage image;
        image.data = ico.mid(int(offset), int(bytes));
        if (image.data.size() >= 24 && image.data.startsWith("\x89PNG\r\n\x1a\n") && image.data.mid(12, 4) == "IHDR") {
            image.png = true;
            image.bits = 32;
            image.size = QSize(int(qMin(be32(image.data, 16), 0x7fffffffu)), int(qMin(be32(image.data, 20), 0x7fffffffu)));
            if (qint64(image.size.width()) * image.size.height() > maxDecodedPixels)
                continue;
        } else if (image.data.size() >= 40 && le(image.data, 0, 4) >= 40) {
            // A bitmap: its height counts the mask below the colours.
            image.size = QSize(qint32(le(image.data, 4, 4)), qint32(le(image.data, 8, 4)) / 2);
            image.bits = int(le(image.data, 14, 2));
            if (image.size.width() > maxBitmapIconSide || image.size.height() > maxBitmapIconSide)
                continue;
        } else {
            continue;
        }
        if (image.size.isEmpty())
            continue;
        const qint64 pixels = qint64(image.size.width()) * image.size.height();
        const qint64 bestPixels = qint64(best.size.width()) * best.size.height();
        if (best.data.isEmpty() || pixels > bestPixels || (pixels == bestPixels && image.bits > best.bits))
            best = image;
    }
    if (best.data.isEmpty())
        return QImage();
    QBuffer buffer(&best.data);
    buffer.open(QIODevice::ReadOnly);
    if (best.png) {
        QImageReader reader(&buffer, "PNG");
        return readScaled(reader);
    }
    // The bitmap alone, as an icon file of one image.
    QByteArray single;
    single.append("\0\0\1\0\1\0", 6);
    single.append(char(best.size.width() & 0xff));
    single.append(char(best.size.height() & 0xff));
    single.append("\0\0\1\0", 4);
    single.append(char(best.bits & 0xff));
    single.append(char(best.bits >> 8));
    for (const quint32 value : {quint32(best.data.size()), quint32(22)}) {
        for (int i = 0; i < 4; ++i)
            single.append(char((value >> (8 * i)) & 0xff));
    }
    single.append(best.data);
    QBuffer singleBuffer(&single);
    singleBuffer.open(QIODevice::ReadOnly);
    QImageReader reader(&singleBuffer, "ICO");
    const QImage image = reader.read();
    if (image.width() > iconSide || image.height() > iconSide)
        return image.scaled(iconSide, iconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
} // namespace

UnInstallSoftItem::UnInstallSoftItem(QWidget* parent, Content content)
    : ZVWidget(parent)
{
    setAutoFillBackground(true);
    if (content == ContentNow)
        ensureContent();
}

void UnInstallSoftItem::ensureContent()
{
    if (iconLabel)
        return;
    iconLabel = new ZVControl::ZVLinkLabel(this);
    nameLabel = new ZVControl::ZVLinkLabel(this);
    descLabel = new ZVControl::ZVLinkLabel(this);
    sizeLabel = new QLabel(this);
    installDateLabel = new QLabel(this);
    useLabel = new QLabel(this);
    uninstallBtn = new QPushButton(this);
    waitLabel = new QLabel(this);
    waitMovie = new QMovie(QStringLiteral("://resources/images/loading_24.gif"), QByteArray(), waitLabel);
    uninstallLabel = new QLabel(this);
    uninstallOverLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    iconLabel->setScaledContents(true);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    descLabel->setObjectName(QStringLiteral("descLabel"));
    descLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // Names and publishers come from any installer: never read as markup.
    nameLabel->setTextFormat(Qt::PlainText);
    descLabel->setTextFormat(Qt::PlainText);
    // The stylesheet gives both their width; a longer text is elided to it.
    nameElider = new LabelElider(nameLabel, LabelElider::FillRoom);
    descElider = new LabelElider(descLabel, LabelElider::FillRoom);
    sizeLabel->setObjectName(QStringLiteral("SizeLabel"));
    sizeLabel->setAlignment(Qt::AlignCenter);
    installDateLabel->setObjectName(QStringLiteral("installDateLabel"));
    installDateLabel->setAlignment(Qt::AlignCenter);
    installDateLabel->setToolTip(QStringLiteral("安装时间"));
    installDateLabel->setTextFormat(Qt::PlainText);
    useLabel->setObjectName(QStringLiteral("useLabel"));
    useLabel->setAlignment(Qt::AlignCenter);
    uninstallBtn->setObjectName(QStringLiteral("uninstallBtn"));
    uninstallBtn->setText(QStringLiteral("卸载"));
    uninstallBtn->setProperty("UninstallBtn", QStringLiteral("uninstall"));
    waitLabel->setObjectName(QStringLiteral("waitLabel"));
    waitLabel->setMovie(waitMovie);
    // The animation runs only while the label is shown (see eventFilter).
    waitLabel->hide();
    waitLabel->installEventFilter(this);
    uninstallLabel->setObjectName(QStringLiteral("uninstallLabel"));
    uninstallLabel->setText(QStringLiteral("正在卸载软件..."));
    uninstallLabel->hide();
    uninstallOverLabel->setObjectName(QStringLiteral("uninstallOverLabel"));
    uninstallOverLabel->setText(QStringLiteral("软件卸载完成！"));
    uninstallOverLabel->setAlignment(Qt::AlignCenter);
    uninstallOverLabel->hide();
    for (QLabel* label : {static_cast<QLabel*>(iconLabel), static_cast<QLabel*>(nameLabel), static_cast<QLabel*>(descLabel),
                          sizeLabel, installDateLabel, useLabel, waitLabel, uninstallLabel, uninstallOverLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(iconLabel, &ZVControl::ZVLinkLabel::clicked, this, &UnInstallSoftItem::on_item_clicked);
    connect(nameLabel, &ZVControl::ZVLinkLabel::clicked, this, &UnInstallSoftItem::on_item_clicked);
    connect(descLabel, &ZVControl::ZVLinkLabel::clicked, this, &UnInstallSoftItem::on_item_clicked);
    connect(uninstallBtn, &QPushButton::clicked, this, &UnInstallSoftItem::on_uninstallButton_clicked);

    // Made inside a row already shown: the children show only when told.
    // Shown before the row has its layout: a child shown in a laid-out row
    // lays out every row of the list at once, thousands of them.
    if (isVisible()) {
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                child->show();
        }
    }

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->addWidget(nameLabel);
    text->addWidget(descLabel);
    auto* waiting = new QHBoxLayout;
    waiting->setSpacing(5);
    waiting->addWidget(waitLabel);
    waiting->addWidget(uninstallLabel);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(5);
    row->setAlignment(Qt::AlignLeft);
    row->addWidget(iconLabel);
    row->addLayout(text);
    row->addStretch();
    row->addLayout(waiting);
    row->addStretch();
    row->addWidget(uninstallOverLabel);
    row->addStretch();
    row->addWidget(sizeLabel);
    row->addStretch();
    row->addWidget(installDateLabel);
    row->addWidget(useLabel);
    row->addWidget(uninstallBtn);

    // What was set before the content was made.
    if (m_software)
        setSoftware(m_software);
    setState(m_state);
}

void UnInstallSoftItem::setSoftware(ZVModel::Software* software)
{
    m_software = software;
    if (!software)
        return;
    uninstallString = software->uninstallString();
    if (!iconLabel)
        return; // filled when the content is made
    setName(software->name());
    setPublisher(software->publisher());
    sizeLabel->setText(software->estimatedSize > 0 ? sizeText(software->estimatedSize) : QStringLiteral("未知"));
    installDateLabel->setText(software->installDate().trimmed().isEmpty() ? QStringLiteral("未知") : software->installDate());
    setIcon(software->icon());
}

void UnInstallSoftItem::setName(QString name)
{
    ensureContent();
    nameElider->setText(QStringLiteral("   ") + name);
    nameLabel->setToolTip(ZVControl::plainToolTip(name));
}

void UnInstallSoftItem::setPublisher(QString publisher)
{
    ensureContent();
    descElider->setText(QStringLiteral("   ") + publisher);
    descLabel->setToolTip(ZVControl::plainToolTip(publisher));
}

void UnInstallSoftItem::setIcon(QString path)
{
    ensureContent();
    // Read on the icons' own thread: the row shows the picture once read.
    IconPictures::instance()->show(iconLabel, path);
}

void UnInstallSoftItem::setState(int state)
{
    if (state != Installed && state != Uninstalling && state != Uninstalled)
        return;
    m_state = state;
    if (!iconLabel)
        return; // shown when the content is made
    // Only what changes: showing a widget styles it at once, which a row
    // being bound leaves to the list's showing.
    const auto show = [](QWidget* widget, bool visible) {
        if (widget->isHidden() == visible)
            widget->setVisible(visible);
    };
    const bool installed = state == Installed;
    show(sizeLabel, installed);
    show(installDateLabel, installed);
    show(useLabel, installed);
    show(uninstallBtn, installed);
    show(waitLabel, state == Uninstalling);
    show(uninstallLabel, state == Uninstalling);
    show(uninstallOverLabel, state == Uninstalled);
}

QString UnInstallSoftItem::sizeText(qint64 kilobytes)
{
    const double megabytes = kilobytes / 1024.0;
    if (megabytes >= 1024)
        return QString::number(megabytes / 1024, 'f', 2) + QStringLiteral("GB");
    return QString::number(megabytes, 'f', 2) + QStringLiteral("MB");
}

QImage UnInstallSoftItem::fileIcon(const QString& path)
{
    // The path as the icon text has it: a quote or an ",index" still on it
    // names no file.
    const QString file = CommonFunc::hostPath(path);
    if (!Platform::isRegularFile(file))
        return QImage();
    const int count = Platform::peIconCount(file);
    if (count > 0) {
        const int index = count >= 2 && path.contains(QLatin1String(".dll"), Qt::CaseInsensitive) ? 1 : 0;
        return icoPicture(Platform::peIconAsIco(file, index));
    }
    // Any file may be named here: read a picture's worth, never a FIFO.
    QByteArray data;
    if (!Platform::readRegularFile(file, maxPictureBytes, &data))
        return QImage();
    if (isIco(data))
        return icoPicture(data);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readScaled(reader);
}

QPixmap UnInstallSoftItem::iconPixmap(QString path)
{
    return IconPictures::instance()->pictureNow(path);
}

bool UnInstallSoftItem::eventFilter(QObject* watched, QEvent* event)
{
    // Thousands of rows each running an animation nobody sees kept the
    // program busy: it runs only while the row uninstalls and is shown.
    if (watched == waitLabel) {
        if (event->type() == QEvent::Show)
            waitMovie->start();
        else if (event->type() == QEvent::Hide)
            waitMovie->stop();
    }
    return ZVWidget::eventFilter(watched, event);
}

bool UnInstallSoftItem::event(QEvent* event)
{
    // A row not yet in sight has no labels to show tips of.
    if (event->type() == QEvent::ToolTip && iconLabel
        && showLabelToolTip(this, static_cast<QHelpEvent*>(event), {nameLabel, descLabel, installDateLabel}))
        return true;
    return ZVWidget::event(event);
}

void UnInstallSoftItem::on_item_clicked()
{
    emit itemClicked();
}

void UnInstallSoftItem::on_uninstallButton_clicked()
{
    if (!m_software)
        return;
    setState(Uninstalling);
    const QString productCode = m_software->productCode();
    auto* task = new UninstallTaskThread(uninstallString, nullptr);
    const QPointer<UninstallTaskThread> runner(task);
    connect(task, &UninstallTaskThread::uninstallTaskFinished, this,
            [this, productCode, runner]() { on_uninstallTask_finished(productCode, runner && !runner->startFailure().isEmpty()); },
            Qt::QueuedConnection);
    connect(task, &QThread::finished, task, &QObject::deleteLater);
    emit uninstallStarted(productCode, task);
    task->start(QThread::InheritPriority);
}

void UnInstallSoftItem::on_uninstallTask_finished(QString productCode, bool startFailed)
{
    // The page may have shown another program in this row meanwhile: the
    // result belongs to the row that shows this product code.
    if (m_software && m_software->productCode() == productCode && m_state == Uninstalling)
        uninstallEnded(startFailed);
}

void UnInstallSoftItem::uninstallEnded(bool startFailed)
{
    checkUninstalled();
    if (m_software && m_state == Installed && !startFailed)
        showUninstallStatus(stillInstalledText(m_software->name()));
}

void UnInstallSoftItem::checkUninstalled()
{
    if (!m_software)
        return;
    setState(isListed(m_software->productCode()) ? Installed : Uninstalled);
}

bool UnInstallSoftItem::isListed(const QString& productCode)
{
    const QString path = uninstallKey + productCode;
    const QString name = QStringLiteral("DisplayName");
    return !CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, path, name, true).isEmpty()
        || !CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, name, false).isEmpty()
        || !CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, name, true).isEmpty();
}
