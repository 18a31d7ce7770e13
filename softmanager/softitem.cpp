#include "softitem.h"

#include "httpget.h"
#include "labelelider.h"
#include "labeltooltip.h"

#include "platform/regularfile.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/stylesheets.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char* const kDefaultIcon = "://resources/images/TabWidget/defaultIcon.png";

// The built-in picture never changes: it is read once and then found in
// Qt's pixmap cache under a fixed key, without looking at the file again.
QPixmap defaultIcon()
{
    static const QString key = QStringLiteral("zv/softitem/defaultIcon");
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap) && pixmap.load(QString::fromLatin1(kDefaultIcon)))
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}
} // namespace

SoftItem::SoftItem(QWidget* parent)
    : ZVWidget(parent)
    , m_iconLabel(new ZVControl::ZVLinkLabel(this))
    , m_nameLabel(new ZVControl::ZVLinkLabel(this))
    , m_versionLabel(new QLabel(this))
    , m_officalUrlLabel(new ZVControl::ZVLabel(this))
    , m_descriptionLabel(new ZVControl::ZVLinkLabel(this))
    , m_sizeLabel(new QLabel(this))
    , m_spacer(new QLabel(this))
    , m_actionButton(new QPushButton(this))
    , m_progressBar(new QProgressBar(this))
    , m_statusLabel(new QLabel(this))
    , m_continueButton(new QPushButton(this))
    , m_pauseButton(new QPushButton(this))
    , m_stopButton(new QPushButton(this))
{
    registerMetaTypes();
    // Presses on the passive parts reach the row, whose clicked() the page follows.
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_officalUrlLabel->setObjectName(QStringLiteral("officalUrlLabel"));
    m_officalUrlLabel->setText(QStringLiteral("官网"));
    m_officalUrlLabel->setCursor(Qt::PointingHandCursor);
    m_officalUrlLabel->hide();
    connect(m_officalUrlLabel, &ZVControl::ZVLabel::clicked, this, &SoftItem::on_officalLabel_clicked);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_descriptionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Name, version and description come from the server: shown as they stand.
    for (QLabel* label : {static_cast<QLabel*>(m_nameLabel), m_versionLabel, static_cast<QLabel*>(m_descriptionLabel)})
        label->setTextFormat(Qt::PlainText);
    // The elided text is up to 500 pixels wide, and the text column takes
    // the row's free room for it; with the progress controls shown the row
    // has less, and must still fit the list's width.
    m_descriptionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_descriptionLabel->setMaximumWidth(descriptionWidth);
    m_descriptionElider = new LabelElider(m_descriptionLabel, LabelElider::FillRoom, descriptionWidth);
    // Name and version take no more than their text and give way before
    // the buttons do.
    m_nameElider = new LabelElider(m_nameLabel, LabelElider::FitText);
    m_versionElider = new LabelElider(m_versionLabel, LabelElider::FitText);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    m_spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spacer->setFixedWidth(0);
    m_actionButton->setObjectName(QStringLiteral("SoftFuncBtn"));
    connect(m_actionButton, &QPushButton::clicked, this, &SoftItem::on_actionButton_clicked);
    m_progressBar->setObjectName(QStringLiteral("softInstallProgressBar"));
    m_progressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progressBar->setRange(0, 100);
    m_progressBar->hide();
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    m_continueButton->hide();
    connect(m_continueButton, &QPushButton::clicked, this, &SoftItem::on_continueButton_clicked);
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    m_pauseButton->hide();
    connect(m_pauseButton, &QPushButton::clicked, this, &SoftItem::on_pauseButton_clicked);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->hide();
    connect(m_stopButton, &QPushButton::clicked, this, &SoftItem::on_stopButton_clicked);

    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(m_nameLabel, 1);
    titleLine->addWidget(m_versionLabel, 1);
    titleLine->addWidget(m_officalUrlLabel);
    titleLine->addStretch();

    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    textColumn->setContentsMargins(0, 10, 0, 0);
    textColumn->addLayout(titleLine);
    textColumn->addWidget(m_descriptionLabel);

    auto* progressLine = new QHBoxLayout;
    progressLine->setSpacing(5);
    progressLine->addWidget(m_progressBar);
    progressLine->addWidget(m_statusLabel);
    progressLine->addWidget(m_continueButton);
    progressLine->addWidget(m_pauseButton);
    progressLine->addWidget(m_stopButton);

    auto* actionColumn = new QVBoxLayout;
    actionColumn->setSpacing(2);
    actionColumn->addWidget(m_actionButton);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(m_iconLabel);
    row->addLayout(textColumn, 1);
    row->addStretch();
    row->addWidget(m_sizeLabel);
    row->addLayout(progressLine);
    row->addWidget(m_spacer);
    row->addLayout(actionColumn);

    m_action = Install;
    setState(Install);
}

SoftItem::~SoftItem() = default;

void SoftItem::registerMetaTypes()
{
    // For queued connections and signal spies that carry these types.
    qRegisterMetaType<SoftItem::State>("SoftItem::State");
    qRegisterMetaType<Software*>("Software*");
}

void SoftItem::setState(SoftItem::State state)
{
    const bool busy = state == Paused || state == Downloading || state == Installing;
    switch (state) {
    case Install:
    case Run:
    case Update:
    case Downloaded:
    case Paused:
    case Downloading:
    case Installing:
        break;
    default:
        return;
    }

    // The button's kind is set before it is shown: a row not yet styled is
    // then styled once, with its final look.
    if (state == Install || state == Run || state == Update)
        setActionType(state);

    m_actionButton->setVisible(!busy);
    m_spacer->setVisible(!busy);
    m_progressBar->setVisible(busy);
    m_continueButton->setVisible(state == Paused);
    m_pauseButton->setVisible(state == Downloading || state == Installing);
    m_stopButton->setVisible(busy);

    // Nothing can be paused or stopped while the installer runs.
    const bool controls = state != Installing;
    m_continueButton->setEnabled(controls);
    m_pauseButton->setEnabled(controls);
    if (state != Downloaded)
        m_stopButton->setEnabled(controls);

    switch (state) {
    case Install:
        m_statusLabel->setText(QString());
        break;
    case Run:
    case Update:
        break;
    case Paused:
        m_statusLabel->setText(QStringLiteral("暂停下载"));
        break;
    case Downloading:
        m_statusLabel->setText(QStringLiteral("正在下载"));
        break;
    case Downloaded:
        m_statusLabel->setText(QString());
        break;
    case Installing:
        m_statusLabel->setText(QStringLiteral("正在安装"));
        break;
    }
}

void SoftItem::setActionType(SoftItem::State action)
{
    QString kind;
    QString text;
    switch (action) {
    case Install:
        kind = QStringLiteral("install");
        text = QStringLiteral("安装");
        break;
    case Run:
        kind = QStringLiteral("run");
        text = QStringLiteral("运行");
        break;
    case Update:
        kind = QStringLiteral("update");
        text = QStringLiteral("更新");
        break;
    default:
        return;
    }
    m_action = action;
    m_actionButton->setText(text);
    // Restyling costs far more than the rest of a row: only on a change.
    if (m_actionButton->property("SoftFuncBtn").toString() == kind)
        return;
    m_actionButton->setProperty("SoftFuncBtn", kind);
    ZVCore::Stylesheets::restyle(m_actionButton);
}

void SoftItem::setSoftware(Software* software)
{
    m_software = software;
    if (!software)
        return;
    m_nameElider->setText(software->name());
    m_nameLabel->setToolTip(ZVControl::plainToolTip(software->name()));
    m_versionElider->setText(software->version());
    m_versionLabel->setToolTip(ZVControl::plainToolTip(software->version()));
    setDescription(software->description());
    m_sizeLabel->setText(sizeText(software->size));
    m_website = software->website();
    m_officalUrlLabel->setVisible(!m_website.isEmpty());
}

void SoftItem::setDescription(QString description)
{
    const QString trimmed = description.trimmed();
    // The label lets the mouse through to the row, so the row shows the tip.
    setToolTip(ZVControl::plainToolTip(trimmed));
    m_descriptionElider->setText(trimmed);
}

bool SoftItem::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip
        && showLabelToolTip(this, static_cast<QHelpEvent*>(event), {m_nameLabel, m_versionLabel}))
        return true;
    return ZVWidget::event(event);
}

void SoftItem::setIcon(QString path)
{
    showIcon(m_iconLabel, path);
}

void SoftItem::showIcon(QLabel* label, const QString& path)
{
    QPixmap pixmap = iconPixmap(path);
    if (pixmap.isNull())
        pixmap = defaultIcon();
    label->setPixmap(pixmap);
}

QPixmap SoftItem::iconPixmap(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    // Only a plain file of our own, read within the icon bound without
    // blocking: a link, a FIFO or anything larger in the cache shows the
    // default.
    QByteArray data;
    if (!Platform::readOwnFile(path, HttpGet::maxIconBytes(), &data))
        return QPixmap();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Icons may still carry a download suffix (".zv"): go by the content.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A small file can hold a picture of gigabytes once decoded: its size
    // is read from the header first.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxIconSide || size.height() > maxIconSide) {
        if (size.isValid())
            loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
                << "icon" << path << "not shown: it is" << size.width() << "x" << size.height() << "pixels";
        return QPixmap();
    }
    return QPixmap::fromImageReader(&reader);
}

QString SoftItem::sizeText(qint64 bytes)
{
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    if (megabytes >= 1024.0)
        return QString::number(megabytes / 1024.0, 'f', 2) + QStringLiteral("GB");
    return QString::number(megabytes, 'f', 2) + QStringLiteral("MB");
}

void SoftItem::on_processValue_set(int value)
{
    if (value >= 0 && value <= 100)
        m_progressBar->setValue(value);
}

void SoftItem::on_actionButton_clicked()
{
    if (m_software)
        emit actionButtonClicked(m_action, m_software.data());
}

void SoftItem::on_continueButton_clicked()
{
    if (m_software)
        emit continueButtonClicked(m_software.data());
}

void SoftItem::on_pauseButton_clicked()
{
    if (m_software)
        emit pauseButtonClicked(m_software.data());
}

void SoftItem::on_stopButton_clicked()
{
    if (m_software)
        emit stopButtonClicked(m_software.data());
}

void SoftItem::on_item_clicked()
{
    emit itemClicked(index);
}

void SoftItem::on_officalLabel_clicked()
{
    // The address comes from the catalogue: open web pages only, never a
    // local file or another handler.
    const QUrl url(m_website.trimmed());
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(url);
}

