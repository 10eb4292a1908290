/*
 * Paints a frame as a rounded rectangle, filled with a colour fetched from the given function on
 * every paint and optionally given a one-pixel inner stroke in the line colour. Each theme
 * appearance change triggers a repaint, so the fill follows the theme.
 */
#include "Views/RoundedPanel.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QPainter>

RoundedPanel::RoundedPanel(qreal radius, std::function<QColor()> fill, bool stroked, QWidget* parent)
    : QFrame(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
    , m_stroked(stroked)
{
    setFrameShape(QFrame::NoFrame);
    connect(&Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.fillPath(Theme::continuousRect(box, m_radius), m_fill());
    if (m_stroked) {
        painter.setPen(QPen(Palette::line(), 1));
        painter.drawPath(Theme::innerStroke(box, m_radius));
    }
}
