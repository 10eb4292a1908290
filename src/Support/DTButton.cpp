/*
 * Paints a push button by hand: a rounded accent gradient for primary buttons, or the card fill
 * with a line stroke for secondary ones. A focus ring follows, then an optional icon and the
 * label, centred together. The pressed and released signals drive a 100 ms animation of m_press
 * from 0 to 1, which the gradient's opacity follows. The size hint is the label plus padding, and
 * the minimum equals it.
 */
#include "Support/DTButton.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVariantAnimation>

namespace {
constexpr int horizontalPadding = 17;
constexpr int secondaryVerticalPadding = 11;
constexpr qreal radius = 10;
constexpr int iconSpacing = 9;
}

DTButton::DTButton(const QString& text, bool primary, QWidget* parent)
    : QPushButton(text, parent)
    , m_primary(primary)
    , m_animation(new QVariantAnimation(this))
{
    setFont(Theme::font(14, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setDuration(100);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation frame stores the value and repaints; paintEvent reads m_press.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_press = value.toReal();
        update();
    });
    connect(this, &QPushButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QPushButton::released, this, [this] { animatePress(false); });
}

void DTButton::setPrimary(bool primary)
{
    if (m_primary == primary)
        return;
    m_primary = primary;
    updateGeometry();
    update();
}

qreal DTButton::gradientOpacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.5;
    return pressed ? 0.78 : 1.0;
}

void DTButton::animatePress(bool down)
{
    const qreal target = down ? 1 : 0;
    // Stopping first lets a release during a press animation start from the current value instead
    // of jumping.
    m_animation->stop();
    // With reduced motion the button snaps straight to the target.
    if (Theme::reduceMotion()) {
        m_press = target;
        update();
        return;
    }
    m_animation->setStartValue(m_press);
    m_animation->setEndValue(target);
    m_animation->start();
}

QSize DTButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (!icon().isNull()) {
        // Spacing is added only when there is text. For example, a 60 px label with a 16 px icon
        // gives 60 + 16 + 9 = 85, plus 34 of padding, so 119 wide.
        width += iconSize().width() + (text().isEmpty() ? 0 : iconSpacing);
        height = std::max(height, iconSize().height());
    }
    // A primary button is exactly as high as its label; callers that want it taller give it a height.
    const int vertical = m_primary ? 0 : secondaryVerticalPadding;
    return {width + 2 * horizontalPadding, height + 2 * vertical};
}

QSize DTButton::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout never squeezes the label.
    return sizeHint();
}

void DTButton::changeEvent(QEvent* event)
{
    // Colours are painted by hand, so enabled and palette changes need an explicit repaint.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
    QPushButton::changeEvent(event);
}

void DTButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // This 0.7 multiplies the gradient's own opacity, so a disabled primary's first stop shows at
    // 0.5 × 0.7 = 0.35.
    painter.setOpacity(enabled ? 1.0 : 0.7);
    const QRectF box = rect();
    const QPainterPath shape = Theme::continuousRect(box, radius);
    if (m_primary) {
        // The pressed change runs between the released and pressed opacities.
        const qreal released = gradientOpacity(enabled, false);
        // With m_press at 0.5 the first stop is 1 + (0.78 − 1) × 0.5 = 0.89; a disabled button
        // ignores the press.
        const qreal a = enabled ? released + (gradientOpacity(true, true) - released) * m_press : released;
        QColor from = Palette::accent();
        QColor to = Palette::accent();
        from.setAlphaF(float(a));
        // The second stop is 94% of the first, so the fill fades slightly towards the
        // bottom-right.
        to.setAlphaF(float(a * 0.94));
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter.fillPath(shape, gradient);
    } else {
        painter.fillPath(shape, Palette::card());
        painter.setPen(QPen(Palette::line(), 1));
        painter.drawPath(Theme::innerStroke(box, radius));
    }
    // The ring is translucent white on the accent fill and the theme's mark colour on the card,
    // inset 1 px inside the edge.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QColor ring = Theme::mark();
        if (m_primary) {
            ring = Qt::white;
            ring.setAlphaF(0.6f);
        }
        painter.setPen(QPen(ring, 1.5));
        painter.drawPath(Theme::innerStroke(box.adjusted(1, 1, -1, -1), radius - 1, 1.5));
    }

    const QColor foreground = m_primary ? QColor(Qt::white) : Palette::ink();
    painter.setFont(font());
    painter.setPen(foreground);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    int contentWidth = textWidth;
    const bool hasIcon = !icon().isNull();
    if (hasIcon)
        contentWidth += iconSize().width() + (text().isEmpty() ? 0 : iconSpacing);
    // Icon and label are centred as one block: a width of 119 with content of 85 starts at x = 17.
    qreal x = (width() - contentWidth) / 2.0;
    if (hasIcon) {
        const QSize size = iconSize();
        const QPixmap pixmap = icon().pixmap(size, devicePixelRatioF(), enabled ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(QPointF(x, (height() - size.height()) / 2.0), pixmap);
        x += size.width() + iconSpacing;
    }
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
