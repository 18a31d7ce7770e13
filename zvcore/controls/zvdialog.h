#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ZVControl {

class ZVWidget;

// A frameless top-level dialog with a header band of its own (logo, title,
// minimise and close buttons). The band is shown while the title or the logo
// is; a window that draws its own header hides both. Content goes into
// frameLayout().
class ZVDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZVDialog(QWidget* parent = nullptr);

    void setHeaderColor(const QColor& color);
    QColor headerColor() const { return m_headerColor; }
    void setHightlightColor(const QColor& color);
    QColor hightlightColor() const { return m_hightlightColor; }
    void setTitleHeight(int height);
    void setShowTitle(bool show);
    void setShowLogo(bool show);
    void setMinimiseButtonVisible(bool visible);
    // When on, the header band fades while the window is not active.
    void setFocusOutEffectEnabled(bool enabled);
    bool focusOutEffectEnabled() const { return m_focusOutEffect; }

    QVBoxLayout* frameLayout() const { return m_frameLayout; }
    QWidget* headerBand() const;

protected:
    // Starts moving the window with the mouse: the window system's move where
    // it offers one, otherwise moveDrag() follows the mouse.
    void beginDrag(const QPoint& globalPos);
    bool isDragging() const { return m_dragging; }
    void moveDrag(const QPoint& globalPos);
    void endDrag();

    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_minimiseButton_clicked();
    void on_closeButton_clicked();

private:
    void updateHeader();

    QColor m_headerColor = QColor(QStringLiteral("#269fcd"));
    QColor m_hightlightColor = QColor(QStringLiteral("#278eb5"));
    bool m_showTitle = true;
    bool m_showLogo = true;
    bool m_focusOutEffect = true;
    bool m_dragging = false;
    QPoint m_dragOffset;

    ZVWidget* m_header;
    QLabel* m_logoLabel;
    QLabel* m_titleLabel;
    QToolButton* m_minimiseButton;
    QToolButton* m_closeButton;
    QVBoxLayout* m_frameLayout;
};

} // namespace ZVControl
