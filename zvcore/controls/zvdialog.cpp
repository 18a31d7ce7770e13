#include "zvcore/controls/zvdialog.h"

#include "zvcore/controls/zvwidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace ZVControl {

ZVDialog::ZVDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
    , m_header(new ZVWidget(this))
    , m_logoLabel(new QLabel(m_header))
    , m_titleLabel(new QLabel(m_header))
    , m_minimiseButton(new QToolButton(m_header))
    , m_closeButton(new QToolButton(m_header))
    , m_frameLayout(new QVBoxLayout)
{
    m_header->setObjectName(QStringLiteral("ZVDialogHeader"));
    m_header->setAutoFillBackground(true);
    m_header->installEventFilter(this);
    m_logoLabel->setObjectName(QStringLiteral("ZVDialogLogo"));
    m_logoLabel->setPixmap(windowIcon().pixmap(16, 16));
    m_titleLabel->setObjectName(QStringLiteral("ZVDialogTitle"));

    m_minimiseButton->setObjectName(QStringLiteral("ZVDialogMinimiseButton"));
    m_minimiseButton->setText(QStringLiteral("—"));
    m_minimiseButton->setToolTip(QStringLiteral("最小化"));
    m_minimiseButton->setFocusPolicy(Qt::NoFocus);
    m_minimiseButton->setVisible(false);
    m_closeButton->setObjectName(QStringLiteral("ZVDialogCloseButton"));
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_minimiseButton, &QToolButton::clicked, this, &ZVDialog::on_minimiseButton_clicked);
    connect(m_closeButton, &QToolButton::clicked, this, &ZVDialog::on_closeButton_clicked);

    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(4, 0, 0, 0);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(m_logoLabel);
    headerLayout->addWidget(m_titleLabel);
    headerLayout->addStretch();
    headerLayout->addWidget(m_minimiseButton);
    headerLayout->addWidget(m_closeButton);

    m_frameLayout->setContentsMargins(0, 0, 0, 0);
    m_frameLayout->setSpacing(0);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(m_header);
    outer->addLayout(m_frameLayout, 1);

    setTitleHeight(26);
    updateHeader();
}

QWidget* ZVDialog::headerBand() const
{
    return m_header;
}

void ZVDialog::setHeaderColor(const QColor& color)
{
    m_headerColor = color;
    updateHeader();
}

void ZVDialog::setHightlightColor(const QColor& color)
{
    m_hightlightColor = color;
    updateHeader();
}

void ZVDialog::setTitleHeight(int height)
{
    m_header->setFixedHeight(qMax(0, height));
}

void ZVDialog::setShowTitle(bool show)
{
    m_showTitle = show;
    updateHeader();
}

void ZVDialog::setShowLogo(bool show)
{
    m_showLogo = show;
    updateHeader();
}

void ZVDialog::setMinimiseButtonVisible(bool visible)
{
    m_minimiseButton->setVisible(visible);
}

void ZVDialog::setFocusOutEffectEnabled(bool enabled)
{
    m_focusOutEffect = enabled;
    updateHeader();
}

void ZVDialog::updateHeader()
{
    m_titleLabel->setText(windowTitle());
    m_titleLabel->setVisible(m_showTitle);
    m_logoLabel->setVisible(m_showLogo);
    m_header->setVisible(m_showTitle || m_showLogo);

    QColor band = m_headerColor;
    if (m_focusOutEffect && !isActiveWindow())
        band = band.lighter(125);
    QPalette p = m_header->palette();
    p.setColor(QPalette::Window, band);
    p.setColor(QPalette::Button, m_hightlightColor);
    m_header->setPalette(p);
}

void ZVDialog::on_minimiseButton_clicked()
{
    setWindowState(windowState() | Qt::WindowMinimized);
}

void ZVDialog::on_closeButton_clicked()
{
    close();
}

void ZVDialog::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::ActivationChange:
        updateHeader();
        break;
    default:
        break;
    }
    QDialog::changeEvent(event);
}

bool ZVDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                beginDrag(e->globalPos());
            break;
        }
        case QEvent::MouseMove:
            moveDrag(static_cast<QMouseEvent*>(event)->globalPos());
            break;
        case QEvent::MouseButtonRelease:
            endDrag();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ZVDialog::beginDrag(const QPoint& globalPos)
{
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = globalPos - window()->frameGeometry().topLeft();
}

void ZVDialog::moveDrag(const QPoint& globalPos)
{
    if (m_dragging)
        window()->move(globalPos - m_dragOffset);
}

void ZVDialog::endDrag()
{
    m_dragging = false;
}

} // namespace ZVControl
