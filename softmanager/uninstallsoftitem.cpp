#include "uninstallsoftitem.h"

#include "labelelider.h"
#include "uninstalltaskthread.h"

#include "platform/peresources.h"
#include "platform/regularfile.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/core/commonfunc.h"

#include <QBuffer>
#include <QCache>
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
// Pictures kept for rows to share, by the bytes of their pixels.
const int maxSharedPictureBytes = 8 * 1024 * 1024;
const char* const kDefaultIcon = "://resources/images/TabWidget/defaultIcon.png";
const QString uninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// The largest image a reader offers (an ICO holds several sizes).
QImage largestImage(QImageReader& reader)
{
    QImage best;
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && image.width() * image.height() > best.width() * best.height())
            best = image;
    }
    return best;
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
    iconLabel->setPixmap(iconPixmap(path));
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
        QByteArray ico = Platform::peIconAsIco(file, index);
        QBuffer buffer(&ico);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "ICO");
        return largestImage(reader);
    }
    // Any file may be named here: read a picture's worth, never a FIFO.
    QByteArray data;
    if (!Platform::readRegularFile(file, maxPictureBytes, &data))
        return QImage();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return largestImage(reader);
}

QPixmap UnInstallSoftItem::iconPixmap(QString path)
{
    if (!path.isEmpty()) {
        // Rows whose icon is the same file share one picture; a file changed
        // since it was read is read again.
        struct Picture {
            QDateTime modified;
            qint64 size;
            QPixmap pixmap;
        };
        static QCache<QString, Picture> pictures(maxSharedPictureBytes);
        const QFileInfo info(CommonFunc::hostPath(path));
        const QDateTime modified = info.lastModified();
        const qint64 size = info.size();
        if (const Picture* known = pictures.object(path)) {
            if (known->modified == modified && known->size == size)
                return known->pixmap;
        }
        const QImage icon = fileIcon(path);
        if (!icon.isNull()) {
            const QPixmap pixmap = QPixmap::fromImage(icon);
            pictures.insert(path, new Picture{modified, size, pixmap}, qMax(1, int(icon.sizeInBytes())));
            return pixmap;
        }
    }
    // Loaded once: each load looks at the resource's time, and thousands of
    // rows show it.
    static const QPixmap* const defaultIcon = new QPixmap(QString::fromLatin1(kDefaultIcon));
    return *defaultIcon;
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
    connect(task, &UninstallTaskThread::uninstallTaskFinished, this,
            [this, productCode]() { on_uninstallTask_finished(productCode); }, Qt::QueuedConnection);
    connect(task, &QThread::finished, task, &QObject::deleteLater);
    emit uninstallStarted(productCode, task);
    task->start(QThread::InheritPriority);
}

void UnInstallSoftItem::on_uninstallTask_finished(QString productCode)
{
    // The page may have shown another program in this row meanwhile: the
    // result belongs to the row that shows this product code.
    if (m_software && m_software->productCode() == productCode && m_state == Uninstalling)
        checkUninstalled();
}

void UnInstallSoftItem::checkUninstalled()
{
    if (!m_software)
        return;
    const QString path = uninstallKey + m_software->productCode();
    const QString name = QStringLiteral("DisplayName");
    const bool listed = !CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, path, name, true).isEmpty()
        || !CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, name, false).isEmpty()
        || !CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, name, true).isEmpty();
    setState(listed ? Installed : Uninstalled);
}
