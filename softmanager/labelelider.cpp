#include "labelelider.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QtMath>

LabelElider::LabelElider(QLabel* label, Fit fit, int maxWidth)
    : QObject(label)
    , m_label(label)
    , m_fit(fit)
    , m_maxWidth(maxWidth)
{
    if (fit == FitText)
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    label->installEventFilter(this);
}

void LabelElider::setText(const QString& text)
{
    if (m_measured.valid && text == m_text)
        return;
    m_text = text;
    m_measured.valid = false;
    m_natural.valid = false;
    elide();
}

qreal LabelElider::naturalWidth(const QFont& font)
{
    // Measuring shapes the whole text: once per text and font.
    if (!m_natural.valid || m_natural.font != font) {
        m_natural = {true, QFontMetricsF(font).horizontalAdvance(m_text), font};
    }
    return m_natural.width;
}

// The room QLabel leaves beside its text on each side, within its contents.
// A label with a frame and no indent set moves its text in by half an "x"
// on the side it is aligned to; the same room goes on the other side, so
// that the text ends as far from the frame as it starts.
static int textInset(const QLabel* label)
{
    int indent = label->indent();
    if (indent < 0 && label->frameWidth())
        indent = QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2 - label->margin();
    if (!(label->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        indent = 0;
    return label->margin() + qMax(indent, 0);
}

void LabelElider::elide()
{
    // Frame, margins and indent beside the text, from the stylesheet once
    // styled.
    const int chrome = m_label->width() - m_label->contentsRect().width() + 2 * textInset(m_label);
    const QFont font = m_label->font();
    if (m_fit == FitText && (!m_measured.valid || m_measured.chrome != chrome || m_measured.font != font)) {
        // Rounded up: the label then holds the whole text, never an
        // ellipsis for a fraction of a pixel.
        const int maximum = qMin(qCeil(naturalWidth(font)), m_maxWidth) + chrome;
        if (m_label->maximumWidth() != maximum) {
            m_label->setMaximumWidth(maximum);
            // A shown label gets its new width now, rather than its text
            // being cut to the old one until the next layout pass. The
            // resize comes back here and elides for the new width.
            QWidget* parent = m_label->parentWidget();
            if (m_label->isVisible() && parent && parent->layout())
                parent->layout()->activate();
        }
    }
    // Until the layout has given the label its width, the most it may have.
    int width = m_maxWidth;
    if (m_label->testAttribute(Qt::WA_Resized))
        width = qBound(0, m_label->width() - chrome, m_maxWidth);
    if (m_measured.valid && m_measured.width == width && m_measured.chrome == chrome && m_measured.font == font)
        return;
    // Without a bound yet there is nothing to measure against.
    if (width == QWIDGETSIZE_MAX || naturalWidth(font) <= width)
        m_label->setText(m_text);
    else
        m_label->setText(QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width));
    m_measured = {true, width, chrome, font};
}

bool LabelElider::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::ContentsRectChange:
            elide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
