/*
 * Paints a fixed 9 by 9 pixel circle with no outline, filled with the colour setColor last stored;
 * each setColor schedules a repaint.
 */
#include "Support/StatusDot.h"

#include <QPainter>

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(9, 9);
    setObjectName(QStringLiteral("statusDot"));
}

void StatusDot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}
