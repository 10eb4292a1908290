/*
 * Draws a QPushButton as a frameless text link: the title in the accent colour, underlined while
 * hovered and enabled, dimmed when disabled or pressed, with a dotted focus box. The hover flag is
 * set by the enter and leave events and read only by paintEvent. Every colour is looked up at
 * paint time, so a theme change needs only a repaint.
 */
#include "Views/LinkButton.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>

LinkButton::LinkButton(const QString& text, qreal pixelSize, QWidget* parent)
    : QPushButton(text, parent)
{
    setFont(Theme::font(pixelSize, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // One pixel on each side for the inset text rectangle that paintEvent draws into.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(m_hover && isEnabled());
    painter.setFont(font);
    QColor color = Palette::accent();
    if (Theme::isDark())
        color = color.lighter(170); // the dark accent is too deep to read as text on the dark cards
    if (!isEnabled())
        color.setAlphaF(0.5f);
    else if (isDown())
        color.setAlphaF(0.7f);
    painter.setPen(color);
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(Theme::mark(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}
